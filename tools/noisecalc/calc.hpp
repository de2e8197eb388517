// noisecalc: the model for scripts and spreadsheets. The point command evaluates every site x
// season x time x frequency of its options (or of a requests file) and writes a table, CSV or
// JSON; the grid command evaluates quantities over a latitude/longitude grid and writes CSV or
// netCDF. Everything is computed before anything is written, and a file is written whole or
// not at all.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"

namespace noisecalc {

// The exit statuses.
inline constexpr int DONE = 0;
inline constexpr int FAILED = 1;  // a data base or output problem
inline constexpr int MISUSE = 2;

// Runs the command with its arguments (argv[0] the program name); the report goes to out (the
// standard output unless -o), messages to err. Returns the exit status.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// One evaluation with the texts it is written with.
struct Record {
  std::string name;
  noisemodel::Request request;
  noisemodel::Result result;
};

// The option values of one request (the command line, or a line of a requests file with the
// command line filling its missing columns), by option name without the dashes: name, lat,
// lon, season, month, lmt, utc, block, freq, manmade, bandwidth, receiver-nf, antenna-loss.
// label(name) names an option in messages; missing(group) is the message when none of a group
// of options (or the one option of a group of one) is given, by default the command line's
// ("--lat is required", "one of --lmt, --utc, --block or --blocks is required").
using OptionTexts = std::map<std::string, std::string>;
using Label = std::function<std::string(const std::string& name)>;
using Missing = std::function<std::string(const std::vector<std::string>& group)>;

// The most records a point command may ask for by default: each is held with its result until
// the output is written (under a kilobyte with its text), so that the default stays within a
// few GB.
inline constexpr double DEFAULT_MAX_RECORDS = 2e6;

// The records of the options; a UsageError naming the cap and the count, before any is made,
// when they and the records_before them are more than max_records.
std::vector<Record> expand_requests(const OptionTexts& options, noisemodel::Unit unit,
                                    const Label& label, const Missing& missing = nullptr,
                                    double max_records = DEFAULT_MAX_RECORDS,
                                    std::size_t records_before = 0);

// The unit, the bandwidth, the receiver noise figure and the antenna loss of the options.
noisemodel::Options options_of(const OptionTexts& options, noisemodel::Unit unit,
                               const Label& label);

// The records of a requests file: its columns named as the options, the options of the command
// line filling the columns it lacks.
// At most max_records records in all, or a UsageError naming the line that passes the cap.
std::vector<Record> requests_from_csv(std::string_view text, std::string_view source,
                                      const OptionTexts& defaults, noisemodel::Unit unit,
                                      double max_records = DEFAULT_MAX_RECORDS);

// The outputs of the point command, from the evaluated records.
std::string csv_output(const std::vector<Record>& records, noisemodel::Unit unit);
std::string json_output(const std::vector<Record>& records, noisemodel::Unit unit,
                        const OptionTexts& request, const noisemodel::Database& database);
std::string table_output(const std::vector<Record>& records, noisemodel::Unit unit);

// The S-meter reading as the table shows it: "S4.55", or "S9+12" above S9.
std::string s_meter_text(noisemodel::REAL s);

}  // namespace noisecalc
