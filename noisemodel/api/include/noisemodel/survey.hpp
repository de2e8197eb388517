/// \file
/// The site survey: a user's measurements of the noise set beside the model's distribution.
///
/// Each measured level becomes Fa at the receiver input (the unit and the measurement's
/// bandwidth), then, with a receiver, the external noise alone (the receiver's and the line's
/// own noise taken away). Readings of one site, frequency, UTC date and UTC hour are reduced to
/// one observation, the median of their Fa in dB: the model's deciles describe variation from
/// hour to hour and from day to day, so readings minutes apart are no independent draws.
///
/// Below the model's median m the overall noise is normal in dB with sigma = DL / 1.2815516,
/// above it with sigma = DU / 1.2815516, each half holding one half of the probability (the
/// density jumps at m). An observation's percentile is 100 Phi((x - m) / sigma) with the sigma
/// of its side. The man-made power at 3 MHz that makes a site's observations most likely is
/// searched over whole dBW from -80 to -240, with the 95 % interval of the likelihood ratio
/// (twice the log-likelihood within 3.84 of the best).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {

// ---------------------------------------------------------------------------------------------
// Levels.

/// The unit of a measured level: dBm or dBW in the measurement's bandwidth, dB(uV) across
/// 50 ohm in that bandwidth, dBm in 1 Hz, or Fa (dB above kT0b).
enum class LevelUnit { dbm, dbw, dbuv, dbm_hz, fa };
/// The units by name, in the order of LevelUnit.
inline constexpr std::array<std::string_view, 5> LEVEL_UNIT_NAMES = {"dbm", "dbw", "dbuv", "dbm_hz",
                                                                     "fa"};
/// The unit of a name (any case); an ArgumentError naming argument for any other text.
LevelUnit level_unit_of(std::string_view text, std::string_view argument);
/// True for the units of a level in a bandwidth (dbm, dbw, dbuv): they need one, the others
/// refuse one.
bool needs_level_bandwidth(LevelUnit unit) noexcept;

/// Fa of a level L in a bandwidth b (Hz): dbw L - 10 log10 b + 204; dbm L + 174 - 10 log10 b;
/// dbuv L - 120 - 10 log10 50 - 10 log10 b + 204; dbm_hz L + 174; fa L. The bandwidth is
/// ignored by the units that refuse one.
double fa_of_level(double level, LevelUnit unit, double bandwidth_hz);

/// The external noise of a reading behind a receiver.
struct ExternalNoise {
  double fa_db;  ///< the external noise, Fa in dB; NaN where it is not above 0 (linear)
  double share;  ///< the external share of the operating noise factor, 0 to 1
  bool limited;  ///< a share below 0.5 or no external noise: the receiver dominates
};
/// The external noise of a reading of Fa (dB above kT0b at the receiver input): with
/// p = 10^(Fa/10), f = l p the operating noise factor at the antenna terminals, and
/// fa = f - (l - 1) - l (fr - 1) the external share fa / f, as system_noise gives it.
ExternalNoise external_noise(double reading_fa_db, const Receiver& receiver);

// ---------------------------------------------------------------------------------------------
// The model's distribution.

/// The model's overall noise at one point: the median (Fa, dB) and the decile deviations (dB).
struct Distribution {
  double median = 0.0;  ///< Fa, dB above kT0b
  double dl = 0.0;      ///< the lower decile deviation, dB
  double du = 0.0;      ///< the upper decile deviation, dB
};
/// The ratio of a decile deviation to the standard deviation of a normal distribution.
inline constexpr double DECILE_Z = 1.2815516;
/// The percentile 0 to 100 of a value in the distribution: 100 Phi((x - m) / sigma), sigma of
/// the side x lies on.
double percentile(double x, const Distribution& distribution);
/// The natural log of the density at x: phi(z) / sigma with the sigma of the side x lies on.
double log_density(double x, const Distribution& distribution);
/// True when x lies between the deciles, m - DL and m + DU (both included).
bool inside_deciles(double x, const Distribution& distribution) noexcept;

// ---------------------------------------------------------------------------------------------
// The fit of the man-made power.

/// The powers searched, whole dBW at 3 MHz, from the highest to the lowest.
///@{
inline constexpr INT FIT_POWER_HIGHEST = -80;
inline constexpr INT FIT_POWER_LOWEST = -240;
///@}
/// The number of powers searched.
inline constexpr std::size_t FIT_POWERS =
    static_cast<std::size_t>(FIT_POWER_HIGHEST - FIT_POWER_LOWEST + 1);
/// The power of place k of the search (0: the highest).
constexpr INT fit_power_at(std::size_t k) noexcept {
  return FIT_POWER_HIGHEST - static_cast<INT>(k);
}
/// The rise of twice the log-likelihood that bounds the 95 % interval (chi-squared, 1 degree).
inline constexpr double LIKELIHOOD_BOUND = 3.84;

/// The power that makes the observations most likely, and its 95 % interval; a bound that
/// reaches an end of the searched range is open (nullopt), and so is the power then.
struct PowerFit {
  INT best = 0;  ///< the most likely power searched (an end of the range where the fit is open)
  std::optional<INT> power;  ///< dBW at 3 MHz, where both bounds are closed
  std::optional<INT> low;    ///< the interval's low end, dBW
  std::optional<INT> high;   ///< the interval's high end, dBW
  /// "-150 dBW (95 % interval -153 to -147 dBW)", "at most -231 dBW", "at least -89 dBW".
  std::string summary() const;
};
/// The fit of observations x over the model's distributions: model[k * x.size() + i] is the
/// distribution of observation i at the power of place k (FIT_POWERS places). Throws
/// ArgumentError for no observation or a model of another size.
PowerFit fit_power(std::span<const double> x, std::span<const Distribution> model);

// ---------------------------------------------------------------------------------------------
// Measurements and the survey.

/// One measurement, as read.
struct Measurement {
  std::string name;  ///< the site's name (empty: the site is its latitude and longitude)
  REAL lat = 0.0F;   ///< degrees
  REAL lon = 0.0F;   ///< degrees as entered, west negative
  INT month = 1;     ///< the UTC calendar month
  REAL utc = 0.0F;   ///< hours
  /// The UTC date as days since 1970-01-01, when the time was given as a date and time; without
  /// it, the lines of a month are of one date.
  std::optional<std::int64_t> day;
  REAL freq = 0.0F;                ///< MHz
  double level = 0.0;              ///< as measured, in unit
  LevelUnit unit = LevelUnit::fa;  ///< the unit of level
  double bandwidth = 0.0;          ///< Hz, the equivalent noise bandwidth; 0 for dbm_hz and fa
  std::size_t line = 0;            ///< the line of its file (0: none)
};

/// The table of a measurements file as its reader gives it: the header and the cells of each
/// line; source names it in messages.
struct MeasurementTable {
  std::string source;               ///< the file as messages name it
  std::vector<std::string> header;  ///< the column names
  /// A line of cells and its number.
  struct Row {
    std::size_t line = 0;            ///< the line of the file, from 1
    std::vector<std::string> cells;  ///< its cells
  };
  std::vector<Row> rows;  ///< the lines after the header
};

/// The columns of a measurements file, as a requests file names the request's options.
inline constexpr std::array<std::string_view, 10> MEASUREMENT_COLUMNS = {
    "name", "lat", "lon", "month", "utc", "time", "freq", "level", "level_unit", "level_bandwidth"};

/// The UTC of an ISO 8601 date and time with Z or an offset ("2026-03-14T10:20:00Z",
/// "2026-03-14 11:20+01:00", seconds and their fraction optional): the month, the hours
/// h + min / 60 + s / 3600 rounded once to a REAL, and the day since 1970-01-01. An
/// ArgumentError naming argument for another text, a time without a zone among them.
struct UtcTime {
  INT month = 1;         ///< the UTC calendar month
  REAL utc = 0.0F;       ///< hours
  std::int64_t day = 0;  ///< days since 1970-01-01
};
/// The UTC of a date and time, as above.
UtcTime utc_time_of(std::string_view text, std::string_view argument);

/// The measurements of a table: the columns named in MEASUREMENT_COLUMNS, and the options
/// (lat, lon, level-unit, level-bandwidth; null where not given) for those it has no column
/// of. A column an option also gives, time with month or utc, an unknown or repeated column, an
/// empty cell (but of name), a value the request language refuses, an unknown unit, and a
/// bandwidth missing, refused or not above 0 are ArgumentErrors named
/// "SOURCE line N, column C" (the option by names). At most max_lines lines.
std::vector<Measurement> measurements_of(const MeasurementTable& table, const OptionText& options,
                                         const ArgumentNames& names = {},
                                         double max_lines = static_cast<double>(MAX_LIST) * 20);

/// What a survey compares the measurements with.
struct SurveyOptions {
  /// The man-made settings to compare with; empty: the four categories.
  std::vector<ManMade> settings;
  double calibration = 0.0;          ///< dB, added to every level
  std::optional<Receiver> receiver;  ///< the receiver the levels were read behind
  unsigned threads = 0;              ///< 0: all cores
};

/// One measurement against one setting (or the site's fitted power).
struct SurveyRecord {
  std::size_t measurement = 0;    ///< its place in SurveyResult::measurements
  ManMade setting;                ///< the setting compared with
  bool fitted = false;            ///< the setting is the site's fitted power
  double measured_fa = 0;         ///< Fa of the external noise; NaN where there is none
  Distribution model;             ///< the model's at the site, month and the observation's hour
  double percentile = 0;          ///< of the line's observation; NaN where receiver-limited
  bool receiver_limited = false;  ///< the receiver's own noise dominates the line
};

/// A setting and the share of a site's observations between its deciles.
struct DecileShare {
  ManMade setting;      ///< the setting
  bool fitted = false;  ///< the setting is the site's fitted power
  double share = 0.0;   ///< 0 to 1
};

/// The estimate of one site.
struct SiteEstimate {
  std::string name;  ///< the site's name (empty: its position names it)
  /// Degrees, of its first line.
  ///@{
  REAL lat = 0.0F, lon = 0.0F;
  ///@}
  std::size_t lines = 0;         ///< its lines
  std::size_t observations = 0;  ///< its hours with a reading above the receiver's noise
  /// The fit; null without an observation.
  std::optional<PowerFit> fit;
  /// The category with the highest likelihood (null without an observation).
  std::optional<ManMadeCategory> nearest_category;
  /// For every setting and the fitted power (where the fit gives one).
  std::vector<DecileShare> inside_decile_band;
  /// The fit in words, or why there is none.
  std::string summary() const;
};

/// A survey's measurements, records (every line against every setting, then against its
/// site's fitted power, line by line) and sites, in the order of their first lines.
struct SurveyResult {
  std::vector<Measurement> measurements;  ///< as read
  std::vector<SurveyRecord> records;      ///< line by line
  std::vector<SiteEstimate> sites;        ///< in the order of their first lines
};

/// Places every measurement in the model's distribution and estimates each site. Throws
/// ArgumentError for an option out of range (a setting not set, an antenna loss without a
/// receiver, no measurement), DatabaseError and ComputationError as evaluate does.
SurveyResult survey(const Database& database, std::vector<Measurement> measurements,
                    const SurveyOptions& options = {});

/// The settings of a --manmade list ("rural,-150"; empty text: the four categories).
std::vector<ManMade> settings_of(std::string_view text, std::string_view argument);

// ---------------------------------------------------------------------------------------------
// The outputs.

/// The fields of a survey record.
enum class SurveyField {
  name,
  lat,
  lon,
  month,
  utc,
  freq,
  manmade,
  measured_fa,
  median_fa,
  dl,
  du,
  percentile,
  receiver_limited
};
/// A column of the survey outputs: its CSV header, its JSON key and the decimals of the table.
/// The request's coordinates take their headers from POINT_COLUMNS.
struct SurveyColumn {
  SurveyField field;      ///< what it holds
  std::string_view csv;   ///< the CSV header
  std::string_view json;  ///< the JSON key
  int decimals = 1;       ///< the table's decimals of a number (-1 its shortest text)
};
// The request's coordinates are the point outputs' columns.
static_assert(POINT_COLUMNS[0].field == PointField::name &&
              POINT_COLUMNS[1].field == PointField::lat &&
              POINT_COLUMNS[2].field == PointField::lon &&
              POINT_COLUMNS[4].field == PointField::month &&
              POINT_COLUMNS[6].field == PointField::utc &&
              POINT_COLUMNS[8].field == PointField::freq &&
              POINT_COLUMNS[9].field == PointField::manmade);
/// The columns of every survey output, in their order.
inline constexpr std::array<SurveyColumn, 13> SURVEY_COLUMNS = {{
    {SurveyField::name, POINT_COLUMNS[0].csv, POINT_COLUMNS[0].json},
    {SurveyField::lat, POINT_COLUMNS[1].csv, POINT_COLUMNS[1].json, -1},
    {SurveyField::lon, POINT_COLUMNS[2].csv, POINT_COLUMNS[2].json, -1},
    {SurveyField::month, POINT_COLUMNS[4].csv, POINT_COLUMNS[4].json},
    {SurveyField::utc, POINT_COLUMNS[6].csv, POINT_COLUMNS[6].json, 2},
    {SurveyField::freq, POINT_COLUMNS[8].csv, POINT_COLUMNS[8].json, 3},
    {SurveyField::manmade, POINT_COLUMNS[9].csv, POINT_COLUMNS[9].json},
    {SurveyField::measured_fa, "measured_fa", "measured_fa"},
    {SurveyField::median_fa, "median_fa", "median_fa"},
    {SurveyField::dl, "dl_db", "dl"},
    {SurveyField::du, "du_db", "du"},
    {SurveyField::percentile, "percentile", "percentile"},
    {SurveyField::receiver_limited, "receiver_limited", "receiver_limited"},
}};

/// The CSV of the records (CR LF ended; numbers in their shortest text, NaN empty;
/// receiver_limited 1 or 0).
std::string survey_csv(const SurveyResult& result);
/// The JSON document: the request's option texts, the provenance, the units, the records and
/// the sites (manmade_power_dbw, manmade_power_low_dbw, manmade_power_high_dbw, null where
/// open; nearest_category; inside_decile_band by setting; summary).
std::string survey_json(const SurveyResult& result,
                        const std::map<std::string, std::string>& request,
                        const std::vector<Attribute>& provenance);
/// The table of the records and a summary block of the sites; a first line says so when the
/// values come from the demo data base.
std::string survey_table(const SurveyResult& result, bool demo);

}  // namespace noisemodel
