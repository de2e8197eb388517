// noisecalc: the model for scripts and spreadsheets. The point command evaluates every site x
// season x time x frequency of its options (or of a requests file) and writes a table, CSV or
// JSON; the grid command evaluates quantities over a latitude/longitude grid and writes CSV or
// netCDF. Everything is computed before anything is written, and a file is written whole or
// not at all.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/writers.hpp"
#include "usage.hpp"

namespace noisecalc {

// The exit statuses.
inline constexpr int DONE = 0;
inline constexpr int FAILED = 1;  // a data base or output problem
inline constexpr int MISUSE = 2;

// Runs the command with its arguments (argv[0] the program name); the report goes to out (the
// standard output unless -o), messages to err. Returns the exit status.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The option values of one request (the command line, or a line of a requests file with the
// options of the command line it has no column of), by option name without the dashes: name, lat,
// lon, season, month, lmt, utc, block, freq, manmade, bandwidth, receiver-nf, antenna-loss.
// label(name) names an option in messages; missing(group), when set, is the message when none
// of a group of options (or the one option of a group of one) is given (a requests file names
// its line); without it the request builder's words ("--lat: not given", "--lmt or --utc or
// --block: none given").
using OptionTexts = std::map<std::string, std::string>;
using Label = std::function<std::string(const std::string& name)>;
using Missing = std::function<std::string(const std::vector<std::string>& group)>;

// The most records a point command may ask for by default: each is held with its result until
// the output is written (under a kilobyte with its text), so that the default stays within a
// few GB.
inline constexpr double DEFAULT_MAX_RECORDS = 2e6;

// The quantities asked (--quantity), every quantity when null: where none depends on the
// frequency or the man-made setting, a record's freq is NaN and its setting none.
using Asked = std::optional<std::vector<noisemodel::Quantity>>;

// The option texts as the request builder looks them up.
noisemodel::OptionText option_text(const OptionTexts& options);

// The request builder's rules with the command's words: options named by label, missing(group)
// (when set) for a group of options none of which is given, and a UsageError naming the cap
// (--max-records) and the count, before any record is made, when the records of a request and
// the records_before it are more than max_records.
noisemodel::PointRules point_rules(const Label& label, const Missing& missing, double max_records,
                                   std::size_t records_before, noisemodel::Unit unit,
                                   const Asked& asked);

// The records of a requests file: its columns named as the options, and the options of the
// command line for those it has no column of. A column that an option of the command line also
// gives, or excludes (season and month; lmt, utc and block), is misuse naming both; so is an
// empty cell (but of name or of a kept column), a text that is not UTF-8, and a column that is
// neither an option nor kept. The columns keep are carried into the records as text. At most
// max_records records in all, or a UsageError naming the line that passes the cap.
std::vector<noisemodel::PointRecord> requests_from_csv(
    std::string_view text, std::string_view source, const OptionTexts& options,
    noisemodel::Unit unit, double max_records = DEFAULT_MAX_RECORDS,
    const std::vector<std::string>& keep = {}, const Asked& asked = {});

// The columns of the records; a quantity asked that the records do not carry (one of the
// bandwidth without --bandwidth, of the receiver without --receiver-nf) is misuse.
noisemodel::PointColumns columns_of(const std::vector<noisemodel::PointRecord>& records,
                                    const std::vector<std::string>& kept,
                                    const std::optional<std::vector<noisemodel::Quantity>>& asked);

}  // namespace noisecalc
