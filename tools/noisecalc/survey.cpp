// noisecalc survey: the measurements file read into the API's table, the API's survey, and its
// outputs written whole.
#include "survey.hpp"

#include <algorithm>
#include <ostream>
#include <utility>

#include "csv.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/text.hpp"
#include "output.hpp"
#include "usage.hpp"

namespace noisecalc {

namespace {

std::string dashed_name(std::string_view option) {
  return "--" + std::string(option);
}

const std::string* find(const OptionTexts& options, std::string_view name) {
  const auto it = options.find(std::string(name));
  return it == options.end() ? nullptr : &it->second;
}

}  // namespace

void add_survey_options(
    const std::function<void(const std::string&, const std::string&, const std::string&)>& add) {
  add("--db", "db", "the data base folder (default: the current folder)");
  add("--measurements", "measurements",
      "a CSV file of measurements, one a line: name, lat, lon, time (ISO 8601 with Z or an "
      "offset) or month and utc, freq, level, level_unit, level_bandwidth; an option given here "
      "holds for every line and may not also be a column");
  add("--lat", "lat", "latitude of every line in degrees, south negative");
  add("--lon", "lon", "longitude of every line in degrees, west negative");
  add("--level-unit", "level-unit",
      "unit of every level: dbm, dbw, dbuv (across 50 ohm) in the bandwidth, dbm_hz (dBm in "
      "1 Hz) or fa (dB above kT0b)");
  add("--level-bandwidth", "level-bandwidth",
      "equivalent noise bandwidth of every level in Hz (for dbm, dbw and dbuv)");
  add("--calibration", "calibration", "dB added to every level (default 0)");
  add("--manmade", "manmade",
      "the man-made settings to compare with, a comma list of business, residential, rural, "
      "quiet or powers in dBW at 3 MHz (default: the four categories)");
  add("--receiver-nf", "receiver-nf",
      "noise figure in dB of the receiver the levels were read with: its own noise is taken "
      "away");
  add("--antenna-loss", "antenna-loss",
      "loss between antenna and receiver in dB (with --receiver-nf; default 0)");
  add("--format", "format",
      "table (the default), csv or json; without it, the extension of -o (.txt, .csv, .json)");
  add("-o,--output", "output", "the output file, written whole; - or none: the standard output");
  add("--max-records", "max-records",
      "the most records, lines x (settings + 1) (default 2 million)");
}

std::vector<noisemodel::Measurement> measurements_from_csv(std::string_view text,
                                                           std::string_view source,
                                                           const OptionTexts& options,
                                                           double max_lines) {
  const std::string where = noisemodel::shown(source);
  std::vector<CsvRecord> csv = parse_csv(text, where);
  if (csv.empty()) throw UsageError(where + ": no header line");
  noisemodel::MeasurementTable table;
  table.source = std::string(source);
  table.header = std::move(csv.front().fields);
  table.rows.reserve(csv.size() - 1);
  for (std::size_t r = 1; r < csv.size(); ++r) {
    table.rows.push_back({csv[r].line, std::move(csv[r].fields)});
  }
  std::vector<CsvRecord>().swap(csv);
  return misuse_of([&] {
    return noisemodel::measurements_of(
        table, [&](std::string_view name) { return find(options, name); }, dashed_name, max_lines);
  });
}

void run_survey(const OptionTexts& options, const std::string& history, std::ostream& out,
                std::ostream& err, const CommandSteps& steps) {
  const std::string format = steps.format_of(options, {"table", "csv", "json"}, "table");
  const double max_records = steps.cap_of(options, "max-records", DEFAULT_MAX_RECORDS);
  const std::string* path = find(options, "measurements");
  if (!path) throw UsageError("--measurements: not given");

  noisemodel::SurveyOptions survey;
  misuse_of([&] {
    const std::string* manmade = find(options, "manmade");
    survey.settings = noisemodel::settings_of(manmade ? *manmade : "", "--manmade");
    if (const std::string* t = find(options, "calibration")) {
      survey.calibration = noisemodel::real_of(*t, "--calibration");
    }
    std::optional<noisemodel::REAL> nf, loss;
    if (const std::string* t = find(options, "receiver-nf")) {
      nf = noisemodel::receiver_nf_of(*t, "--receiver-nf");
    }
    if (const std::string* t = find(options, "antenna-loss")) {
      loss = noisemodel::antenna_loss_of(*t, "--antenna-loss");
    }
    survey.receiver = noisemodel::receiver_of(nf, loss, [](std::string_view argument) {
      std::string option(argument);
      std::replace(option.begin(), option.end(), '_', '-');
      return "--" + option;
    });
    return 0;
  });
  // Every line makes a record for each setting and one for its site's fitted power.
  const double per_line = static_cast<double>(survey.settings.size() + 1);
  std::vector<noisemodel::Measurement> measurements = measurements_from_csv(
      steps.read_file(*path, "--measurements"), *path, options, max_records / per_line);

  bool demo = false;
  const noisemodel::Database database = steps.open_noted(options, err, demo);
  steps.refuse_an_input_as_output(options, database);
  const noisemodel::SurveyResult result =
      noisemodel::survey(database, std::move(measurements), survey);
  if (format == "table") steps.check_table_rows(result.records.size());
  Output output(steps.output_path(options), out);
  if (format == "csv") {
    output.write(noisemodel::survey_csv(result));
  } else if (format == "json") {
    output.write(noisemodel::survey_json(
        result, options,
        noisemodel::provenance(database, noisemodel::request_words("survey", options), history)));
  } else {
    output.write(noisemodel::survey_table(result, demo));
  }
  output.finish();
}

}  // namespace noisecalc
