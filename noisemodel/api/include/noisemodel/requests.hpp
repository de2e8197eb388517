/// \file
/// The request builder: the one place that knows which options of a request exclude or require
/// each other, what each asked quantity depends on, the defaults of the commands, and the
/// records a request expands to. Every face builds its requests here: the batch command (points
/// and grids), the Python functions, the plots, the report, the cube and the explorer.
///
/// The options are named as the batch command names them, without its dashes: lat, lon,
/// season, month, lmt, utc, block, freq, manmade, unit, bandwidth, receiver-nf, antenna-loss,
/// quantity, name. A face names them as its users know them through ArgumentNames ("--lat",
/// "receiver_nf"); every refusal is an ArgumentError(argument, reason) in the builder's words:
///
///     ARG: not given                 an option required and missing
///     A or B: none given             none of a group of which one is required
///     A: excludes B                  two options of a group given together
///     antenna-loss: given without receiver-nf (the receiver noise figure)
///     quantity: vd needs bandwidth   an asked quantity without the option it needs
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/database.hpp"
#include "noisemodel/evaluate.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/schema.hpp"

namespace noisemodel {

/// One evaluation with the texts it is written with.
struct PointRecord {
  /// The site's name.
  std::string name;
  /// What was asked.
  Request request;
  /// What the model gave.
  Result result;
  /// The cells of the kept columns of its requests line, carried as text after name (shared by
  /// the records of a line); null without kept columns.
  std::shared_ptr<const std::vector<std::string>> kept;
};

/// The groups of options of which one is given: the period and the time.
///@{
inline constexpr std::array<std::string_view, 2> PERIOD_OPTIONS = {"season", "month"};
inline constexpr std::array<std::string_view, 3> TIME_OPTIONS = {"lmt", "utc", "block"};
///@}

/// The text of an option by its name, null when not given.
using OptionText = std::function<const std::string*(std::string_view option)>;

/// What a face requires of a request: a site, a period and a time (a part not required may
/// still be given, once). A world map has no site; a picture of the four seasons against the
/// hour of the day needs no period and no time; a cube has a frequency axis whatever it holds.
struct RequestForm {
  bool site = true;        ///< lat and lon
  bool period = true;      ///< one of season and month
  bool time = true;        ///< one of lmt, utc and block
  bool frequency = false;  ///< freq, whether or not an asked quantity depends on it
};

/// What the options given make of a request: which period and time (none where the form does
/// not require one and none is given), and whether the quantities asked need a frequency and a
/// man-made setting (every quantity when none is asked: both).
struct RequestShape {
  std::optional<Period::Kind> period;  ///< the kind of period given, if any
  std::optional<Time::Kind> time;      ///< the kind of time given, if any
  bool needs_frequency = true;         ///< an asked quantity depends on the frequency
  bool needs_manmade = true;           ///< an asked quantity depends on the man-made setting
};

/// The rules between the options of a request, for a face that holds the values (arrays,
/// numbers) rather than their texts: given(option) tells whether an option is given, asked the
/// quantities (every quantity when null). Checks, in this order: lat and lon, the period, the
/// time, an antenna loss without a receiver noise figure, an asked quantity without the
/// bandwidth or the receiver noise figure it needs, and the frequency and the man-made setting
/// where an asked quantity depends on them. Throws ArgumentError naming the options by names.
RequestShape check_request(const std::function<bool(std::string_view option)>& given,
                           const std::optional<std::vector<Quantity>>& asked,
                           const ArgumentNames& names = {}, RequestForm form = {});

/// The records of a request's option texts, by the option names above: lat, lon (one value
/// each), season or month, lmt, utc or block (lists), freq (a list), manmade, bandwidth,
/// receiver-nf, antenna-loss, name, quantity; every season x time x frequency in that order, as
/// the batch command makes them. Throws ArgumentError naming the option by names (the option's
/// name when empty) for a value the request language refuses or a rule of check_request.
std::vector<PointRecord> point_records(const std::map<std::string, std::string>& options,
                                       const ArgumentNames& names = {});

/// How point_records names what a caller lacks and where it stops.
struct PointRules {
  ArgumentNames names;  ///< an option as the caller names it
  /// None of a group of options given (a group of one: the option); it throws the caller's
  /// own error (a requests file names its line). Without it, the builder's ArgumentError.
  std::function<void(const std::vector<std::string>& group)> missing;
  /// More than max_records records with the records_before them: the count, and the period,
  /// time and frequency options with their numbers of values. It throws the caller's error.
  std::function<void(double count, const std::string& period, std::size_t periods,
                     const std::string& time, std::size_t times, std::size_t freqs)>
      too_many;
  /// The most records of a request, those made before it included.
  double max_records = static_cast<double>(MAX_LIST);
  /// The records already made before this request (earlier lines of a requests file).
  std::size_t records_before = 0;
  Unit unit = Unit::dbw;  ///< without a unit option
  /// The quantities asked (every quantity when null): a record's freq is NaN and its setting
  /// none where none of them depends on it (unless the option is given).
  std::optional<std::vector<Quantity>> asked;
};

/// The records of the option texts (as above) under the caller's rules.
std::vector<PointRecord> point_records(const OptionText& text, const PointRules& rules);

/// The unit, the bandwidth and the receiver of the option texts (unit, bandwidth, receiver-nf,
/// antenna-loss; unit when none), checked together; an ArgumentError names the option.
Options request_options(const OptionText& text, Unit unit, const ArgumentNames& names = {});

/// A default of an option that differs between the commands, with its reason. An option
/// without an entry has no default: it is required where a request needs it (unit is dbw for
/// every command).
struct RequestDefault {
  std::string_view command;  ///< "noisecalc point", "plot map", ...
  std::string_view option;   ///< the option's name, as above
  /// The default as the option's text, read as a text given; empty: the words say what stands
  /// for it (the quantities the options allow).
  std::string_view value;
  std::string_view words;   ///< as --help and the manual say it
  std::string_view reason;  ///< why this command's default is this one
};

/// The defaults of the commands: one table for --help, the manual and the code.
inline constexpr std::array<RequestDefault, 12> REQUEST_DEFAULTS = {{
    {"noisecalc point", "quantity", "", "every quantity the options allow",
     "a point costs little and its table shows every quantity"},
    {"Database.noise", "quantity", "", "every quantity the options allow",
     "as noisecalc point: the result holds every quantity of the points"},
    {"noisecalc grid", "quantity", "overall", "overall",
     "a map holds one array per quantity: the overall noise, what a receiver meets"},
    {"Database.grid", "quantity", "overall", "overall", "as noisecalc grid"},
    {"cube", "quantity", "overall", "overall", "as noisecalc grid"},
    {"cube", "utc", "0:23:1", "0:23:1",
     "a cube is a climatology over the day: every universal hour"},
    {"plot diurnal", "quantity", "overall", "overall", "as noisecalc grid"},
    {"plot diurnal", "lmt", "0:23.75:0.25", "0:23.75:0.25",
     "the hour axis of the picture: every quarter of an hour"},
    {"plot diurnal", "freq", "1,5,10", "1,5,10", "a low, a middle and a high frequency"},
    {"plot map", "quantity", "fam", "fam",
     "fam needs neither a frequency nor a man-made setting: a map of a period and a time"},
    {"plot frequency", "quantity", "", "the four medians with the decile band of the overall",
     "the picture compares the sources over the band"},
    {"report", "freq", "0.16,1,1.8,3.5,7,10,14,21,28", "0.16,1,1.8,3.5,7,10,14,21,28",
     "the frequencies of a site's table: one in each band of the radio service"},
}};

/// The default of an option of a command, or null when the command has none for it.
const RequestDefault* request_default(std::string_view command, std::string_view option) noexcept;

/// The request in the words of its options for the provenance of an output: the command (when
/// not empty) and "key=value" in the order of the map, joined by blanks, without output and
/// format.
std::string request_words(std::string_view command,
                          const std::map<std::string, std::string>& options);
/// The request in the request language's words: "key=value" in the order of the map, joined by
/// blanks (a value with blanks or quotes in single quotes), for the provenance's request.
std::string request_text(const std::map<std::string, std::string>& options);

}  // namespace noisemodel
