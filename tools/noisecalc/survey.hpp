// noisecalc survey: a measurements file set beside the model. Each line's level placed in the
// model's distribution for every man-made setting asked and for the site's fitted power, and
// each site's man-made power estimated, written as a table, CSV or JSON.
#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc.hpp"
#include "noisemodel/survey.hpp"

namespace noisecalc {

// The steps the survey shares with the other commands of noisecalc.
struct CommandSteps {
  std::string (*format_of)(const OptionTexts& options, std::initializer_list<const char*> formats,
                           const char* otherwise);
  noisemodel::Database (*open_noted)(const OptionTexts& options, std::ostream& err, bool& demo);
  void (*refuse_an_input_as_output)(const OptionTexts& options,
                                    const noisemodel::Database& database);
  std::optional<std::string> (*output_path)(const OptionTexts& options);
  double (*cap_of)(const OptionTexts& options, const std::string& name, double otherwise);
  std::string (*read_file)(const std::string& path, const std::string& option);
  void (*check_table_rows)(std::size_t rows);
};

// The options of the survey command, each given to add(flags, key, help).
void add_survey_options(const std::function<void(const std::string& flags, const std::string& key,
                                                 const std::string& help)>& add);

// The measurements of a CSV text: its header naming the columns, the options lat, lon,
// level-unit and level-bandwidth for those it has no column of; a UsageError naming the file,
// line and column otherwise. At most max_lines lines.
std::vector<noisemodel::Measurement> measurements_from_csv(std::string_view text,
                                                           std::string_view source,
                                                           const OptionTexts& options,
                                                           double max_lines);

// Runs the survey command with its options.
void run_survey(const OptionTexts& options, const std::string& history, std::ostream& out,
                std::ostream& err, const CommandSteps& steps);

}  // namespace noisecalc
