/// \file
/// The value API of the noise model: a data base opened from a folder, a point evaluation that
/// returns every quantity by value, and a grid evaluation over latitude and longitude axes.
///
/// Every number is the programs' number: the API calls the model routines (TIMEBLOCK,
/// NOISEFREQ, ATMOBW, VDBW, SVDBW) on the same REALs, and a median in Fa is the REAL dBW value
/// plus 204.0 in REAL arithmetic, as the programs print it.
///
/// Units: latitude and longitude in degrees (south and west negative, the longitude as entered,
/// not the east longitude), times in hours, frequencies in MHz, bandwidths in Hz, medians in dBW
/// in 1 Hz (or Fa, dB above kT0b), deviations and standard deviations in dB.
///
/// Errors are exceptions derived from ApiError (a std::runtime_error) whose message names the
/// file or the argument. A mathematical function without a finite result inside the model
/// surfaces as a ComputationError; nothing in the API writes to the console or ends the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/frequencies.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

// ---------------------------------------------------------------------------------------------
// Errors.

/// Every error of the API.
class ApiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
/// A data base file that is missing, short, unreadable, or a Vd set that is incomplete when a
/// bandwidth is asked for. The message names the file and the reason.
class DatabaseError : public ApiError {
 public:
  using ApiError::ApiError;
};
/// An argument outside its range or missing. The message names the argument and its value.
class ArgumentError : public ApiError {
 public:
  using ApiError::ApiError;
  /// The error of a named argument: the message is "argument: reason".
  ArgumentError(const std::string& argument, const std::string& reason)
      : ApiError(argument + ": " + reason), argument_(argument), reason_(reason) {}
  /// The name of the argument ("antenna_loss") and what is wrong with it ("given without a
  /// receiver noise figure"), so that a tool can name the argument as its users know it; both
  /// empty when the error was made from a message alone.
  ///@{
  const std::string& argument() const noexcept { return argument_; }
  const std::string& reason() const noexcept { return reason_; }
  ///@}

 private:
  std::string argument_, reason_;
};
/// A mathematical function of the model without a finite result (for example a power sum beyond
/// the range of a double for absurd coefficients). The message names the function.
class ComputationError : public ApiError {
 public:
  using ApiError::ApiError;
};

/// The version of the suite, as the tools print it with --version.
std::string_view tool_version();

/// A REAL in its shortest decimal text that reads back as the same REAL ("-129.686", "1e-05").
std::string real_text(REAL value);

// ---------------------------------------------------------------------------------------------
// The data base.

/// One file read when the data base was opened, for the provenance of a result.
struct FileRecord {
  std::string name;            ///< ISCOF1 ... ISCOF4, VDCOF1 ... VDCOF4
  std::filesystem::path path;  ///< the path it was read from
  std::uintmax_t bytes = 0;    ///< its size in bytes
  std::string sha256;          ///< SHA-256 of the whole file, 64 lower-case hexadecimal digits
};

/// The coefficient files of one folder: the four season files, and the four Vd files when all
/// of them are present. Opening reads every file whole, never creates one, and throws a
/// DatabaseError naming the first file that is missing, shorter than its layout, or unreadable.
/// A partial or faulty set of Vd files does not fail the opening: the error is raised when a
/// bandwidth is asked for. Once opened the data base is immutable; copies share the same data
/// and may be used from any number of threads at once.
class Database {
 public:
  /// Opens the data base of a folder (the constructor and open are the same).
  ///@{
  static Database open(const std::filesystem::path& folder);
  explicit Database(const std::filesystem::path& folder);
  ///@}

  /// The folder as given.
  const std::filesystem::path& folder() const noexcept;
  /// The folder's absolute path when it was opened, its links resolved: what a record of the
  /// provenance names, valid whatever the working folder of a later reader.
  const std::filesystem::path& resolved_folder() const noexcept;
  /// True when the four Vd files were read: the bandwidth quantities can be computed.
  bool has_vd() const noexcept;
  /// Why the Vd files cannot be used (empty when has_vd()).
  const std::string& vd_problem() const noexcept;
  /// The season coefficients of file number 1 to 4 (ISCOF1 to ISCOF4).
  const COEFFS& season(INT file_number) const;
  /// Every file read, in the order read, with its size and SHA-256.
  std::span<const FileRecord> files() const noexcept;

  /// What the evaluations read: defined inside the library, opaque to its users.
  struct Data;
  /// The data the evaluations read.
  const Data& data() const noexcept { return *data_; }

 private:
  std::shared_ptr<const Data> data_;
};

// ---------------------------------------------------------------------------------------------
// A request.

/// The period: a local season 1 to 4 (winter, spring, summer, autumn where the site is, as the
/// programs' season answer: a southern site reads the opposite season's file), or a calendar
/// month 1 to 12, which picks the file of its quarter for every latitude (December to February
/// ISCOF1, March to May ISCOF2, June to August ISCOF3, September to November ISCOF4).
/// A period is made by one of its two constructors and holds one kind; the default is winter.
class Period {
 public:
  /// A local season or a calendar month.
  enum class Kind { season, month };
  Period() = default;
  /// The local season 1 to 4, and the calendar month 1 to 12.
  ///@{
  static Period local_season(INT season) { return Period(Kind::season, season); }
  static Period calendar_month(INT month) { return Period(Kind::month, month); }
  ///@}

  /// Which of the two kinds.
  Kind kind() const noexcept { return kind_; }
  /// The season 1 to 4 or the month 1 to 12.
  INT value() const noexcept { return value_; }
  /// Equal when the kind and the value are.
  bool operator==(const Period&) const = default;

 private:
  Period(Kind kind, INT value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::season;
  INT value_ = 1;
};

/// The local seasons by name, 1 to 4.
inline constexpr std::array<std::string_view, 4> SEASON_NAMES = {"winter", "spring", "summer",
                                                                 "autumn"};
/// The season 1 to 4 of its name or of the text of its number ("winter" or "1"); nullopt for any
/// other text.
std::optional<INT> season_named(std::string_view text) noexcept;

/// The time: a local mean time (hours, 0 to below 24), a universal time (hours, 0 to below 24;
/// the local mean time is UTC + longitude / 15, brought into 0 to below 24), or a time block 1
/// to 6, which means its centre hour (2, 6, 10, 14, 18, 22 LMT).
/// A time is made by one of its three constructors and holds one kind; the default is 0 LMT.
class Time {
 public:
  /// A local mean time, a universal time or a time block.
  enum class Kind { lmt, utc, block };
  Time() = default;
  /// A local mean time, a universal time (hours) and a time block 1 to 6.
  ///@{
  static Time local(REAL lmt) { return Time(Kind::lmt, lmt, 0); }
  static Time universal(REAL utc) { return Time(Kind::utc, utc, 0); }
  static Time time_block(INT block) { return Time(Kind::block, 0.0F, block); }
  ///@}

  /// Which of the three kinds.
  Kind kind() const noexcept { return kind_; }
  /// The hours of a local mean or universal time (0 for a block).
  REAL hours() const noexcept { return hours_; }
  /// The time block 1 to 6 (0 for an hour).
  INT block() const noexcept { return block_; }
  /// Equal when the kind, the hours and the block are.
  bool operator==(const Time&) const = default;

 private:
  Time(Kind kind, REAL hours, INT block) : kind_(kind), hours_(hours), block_(block) {}
  Kind kind_ = Kind::lmt;
  REAL hours_ = 0.0F;
  INT block_ = 0;
};

/// The man-made noise environment. quiet_rural is the domain's "quiet rural noise"; the tools,
/// the Python module and every output call it by the word "quiet" (MANMADE_NAMES).
enum class ManMadeCategory : INT { business = 1, residential = 2, rural = 3, quiet_rural = 4 };
/// The categories by name, in the order of ManMadeCategory ("quiet" is quiet_rural).
inline constexpr std::array<std::string_view, 4> MANMADE_NAMES = {"business", "residential",
                                                                  "rural", "quiet"};

/// The man-made setting, held as the model's parameter MMPARM: -1 to -4 for a category, or a
/// power at 3 MHz of POWER dBW (an integer of -5 or below) given as MMPARM = -POWER.
struct ManMade {
  INT mmparm = 0;  ///< 0: not set (an ArgumentError where a quantity asked depends on it)

  /// The setting of a category.
  static ManMade category(ManMadeCategory category);
  /// Throws ArgumentError for a power above -5 dBW.
  static ManMade power(INT dbw_at_3mhz);
  /// True for a category, false for a power.
  bool is_category() const noexcept { return mmparm < 0; }
};

/// The man-made setting of a category name, or of the text of a power at 3 MHz as a whole number
/// of dBW (an optional sign and decimal digits: "-136"); nullopt for any other text. A power
/// above -5 dBW is an ArgumentError, as for ManMade::power.
std::optional<ManMade> manmade_named(std::string_view text);
/// The man-made setting as text: the category name, or the power ("-136").
std::string manmade_text(const ManMade& manmade);

/// How the four medians (atmo, gal, manmade, overall) are given.
enum class Unit { dbw, fa };

/// The receiver behind the antenna: its noise figure, and the loss between them at 290 K, which
/// has no meaning without it.
struct Receiver {
  REAL nf = 0.0F;            ///< dB, 0 to MAX_RECEIVER_NF
  REAL antenna_loss = 0.0F;  ///< dB, 0 to MAX_ANTENNA_LOSS
};

/// What a point evaluation needs besides the site and the time.
struct Options {
  /// The unit of the four medians.
  Unit unit = Unit::dbw;
  std::optional<REAL> bandwidth;     ///< Hz, above 0: the Vd and receiver quantities
  std::optional<Receiver> receiver;  ///< the operating noise figure
};

/// How a caller names the API's arguments in its messages: the API's name ("receiver_nf") to
/// the caller's ("--receiver-nf"). Empty: the API's names.
using ArgumentNames = std::function<std::string(std::string_view name)>;

/// The checks of the options a request may carry: a bandwidth above 0 Hz, a receiver noise
/// figure and an antenna loss of 0 dB or more, and an antenna loss only with a receiver noise
/// figure. Throws ArgumentError naming the options by names; every evaluation makes these checks.
void check_options(const Options& options, const ArgumentNames& names = {});

/// The receiver of a noise figure and an antenna loss as a caller has them, each optional: none
/// without a noise figure, and an ArgumentError naming antenna_loss (by names) for a loss given
/// without one.
std::optional<Receiver> receiver_of(std::optional<REAL> receiver_nf,
                                    std::optional<REAL> antenna_loss,
                                    const ArgumentNames& names = {});

/// A point evaluation: a site, a period, a time, a frequency, a man-made setting and the
/// options.
struct Request {
  REAL lat = 0.0F;  ///< degrees, -90 to 90, south negative
  REAL lon = 0.0F;  ///< degrees as entered, -360 to 360, west negative
  /// The season or the month.
  Period period;
  /// The local mean time, the universal time or the time block.
  Time time;
  /// MHz, 0.01 to 30; neither read nor checked when no quantity asked depends on it (NaN there
  /// leaves the result's freq NaN).
  REAL freq = 0.0F;
  /// The man-made setting; neither read nor checked when no quantity asked depends on it.
  ManMade manmade;
  /// The unit, and the bandwidth and the receiver when given.
  Options options;
};

// ---------------------------------------------------------------------------------------------
// The result.

/// Every quantity of a point, in the order of the table QUANTITIES.
enum class Quantity : int {
  fam,
  atmo,
  gal,
  manmade,
  overall,
  dl,
  du,
  sl,
  sm,
  su,
  atmo_dl,
  atmo_du,
  atmo_sl,
  atmo_sm,
  atmo_su,
  manmade_dl,
  manmade_du,
  manmade_sl,
  manmade_sm,
  manmade_su,
  vd,
  svd,
  noise_dbw,
  noise_dbm,
  noise_uv,
  s_meter,
  noise_p10_dbm,
  noise_p90_dbm,
  field_dbuvm,
  system_nf_db,
  external_share,
};

/// Every quantity of a point. Quantities that were not asked for (no bandwidth, no receiver
/// noise figure) are NaN.
struct Result {
  /// The request, as the model took it.
  REAL lat = 0.0F;      ///< degrees
  REAL lon = 0.0F;      ///< degrees as entered
  INT season = 0;       ///< the local season 1 to 4 (winter, spring, summer, autumn at the site)
  INT month = 0;        ///< 1 to 12 when the period was a month, else 0
  INT file_number = 0;  ///< the season file read, 1 to 4 (ISCOF1 to ISCOF4)
  REAL lmt = 0.0F;      ///< local mean time given to the model, hours
  REAL utc = 0.0F;      ///< the universal time when the time was one, else NaN
  INT block = 0;        ///< the time block when the time was one, else 0
  REAL freq = 0.0F;     ///< MHz
  INT mmparm = 0;       ///< the man-made parameter given to the model
  /// The unit of the four medians.
  Unit unit = Unit::dbw;
  REAL bandwidth = 0.0F;  ///< Hz, NaN without a bandwidth

  /// The 1-MHz median at the time: FAM1 and FAM2 interpolated with the time weight, dB above
  /// kT0b.
  REAL fam = 0.0F;
  /// The medians, dBW (Fa with Unit::fa).
  ///@{
  REAL atmo = 0.0F, gal = 0.0F, manmade = 0.0F, overall = 0.0F;
  ///@}
  /// The overall statistics, dB.
  ///@{
  REAL dl = 0.0F, du = 0.0F, sl = 0.0F, sm = 0.0F, su = 0.0F;
  ///@}
  /// The sources' statistics, dB.
  ///@{
  REAL atmo_dl = 0.0F, atmo_du = 0.0F, atmo_sl = 0.0F, atmo_sm = 0.0F, atmo_su = 0.0F;
  REAL manmade_dl = 0.0F, manmade_du = 0.0F, manmade_sl = 0.0F, manmade_sm = 0.0F,
       manmade_su = 0.0F;
  ///@}
  /// With a bandwidth: Vd and its standard deviation for the bandwidth, dB.
  ///@{
  REAL vd = 0.0F, svd = 0.0F;
  ///@}
  /// With a bandwidth, the receiver view of the overall noise: the power in the bandwidth (dBW,
  /// dBm), the voltage across a matched 50-ohm load (uV), the S-meter reading (S units), the
  /// powers exceeded 10 % and 90 % of the time (dBm), the field strength for a short vertical
  /// monopole (dB(uV/m)).
  ///@{
  REAL noise_dbw = 0.0F, noise_dbm = 0.0F, noise_uv = 0.0F, s_meter = 0.0F;
  REAL noise_p10_dbm = 0.0F, noise_p90_dbm = 0.0F, field_dbuvm = 0.0F;
  ///@}
  /// With a receiver noise figure: the operating noise figure at the antenna terminals (dB) and
  /// the share of the external noise in it (0 to 1).
  ///@{
  REAL system_nf_db = 0.0F, external_share = 0.0F;
  ///@}
};

/// The name, unit and long name of a quantity, and the member of Result that holds it: one table
/// for CSV headers, JSON keys, netCDF and Zarr variables and the Python module.
struct QuantityInfo {
  /// The quantity.
  Quantity quantity;
  std::string_view name;  ///< the key: "atmo", "noise_dbm", ...
  REAL Result::*member;   ///< where a Result holds it
  /// The units attribute: a unit string a CF reader parses ("dBW", "dBm", "uV", "1"), or "dB"
  /// where none fits, with the reference in the long name. A median: its unit in dBW.
  std::string_view unit;
  /// A description for headers and attributes (a median: without its unit, see long_name_of).
  std::string_view long_name;
  bool needs_bandwidth;  ///< only with a bandwidth
  bool needs_receiver;   ///< only with a receiver noise figure
  bool median;           ///< a median level: dBW in 1 Hz, or Fa with Unit::fa
  /// What it depends on beyond the site, the period and the time: the frequency, the man-made
  /// setting (a request needs them only when an asked quantity does).
  ///@{
  bool depends_on_frequency;
  bool depends_on_manmade;
  ///@}
};

/// The units of the medians: a power in 1 Hz (dBW), and Fa, the level in dB above the thermal
/// noise kT0b of a lossless antenna at 290 K in the same bandwidth. No unit string of the CF
/// conventions states a level above kT0b, so Fa is "dB" with the reference in its long name.
///@{
inline constexpr std::string_view DBW_UNIT = "dBW";
inline constexpr std::string_view FA_UNIT = "dB";
///@}

/// Every quantity of the model, in the order of Quantity.
inline constexpr std::array<QuantityInfo, 31> QUANTITIES = {{
    {Quantity::fam, "fam", &Result::fam, "dB",
     "median atmospheric noise Fa at 1 MHz, dB above kT0b", false, false, false, false, false},
    {Quantity::atmo, "atmo", &Result::atmo, DBW_UNIT, "median atmospheric noise", false, false,
     true, true, false},
    {Quantity::gal, "gal", &Result::gal, DBW_UNIT, "median galactic noise", false, false, true,
     true, false},
    {Quantity::manmade, "manmade", &Result::manmade, DBW_UNIT, "median man-made noise", false,
     false, true, true, true},
    {Quantity::overall, "overall", &Result::overall, DBW_UNIT, "median overall noise", false, false,
     true, true, true},
    {Quantity::dl, "dl", &Result::dl, "dB", "overall noise: lower decile deviation from the median",
     false, false, false, true, true},
    {Quantity::du, "du", &Result::du, "dB", "overall noise: upper decile deviation from the median",
     false, false, false, true, true},
    {Quantity::sl, "sl", &Result::sl, "dB", "overall noise: standard deviation of DL", false, false,
     false, true, true},
    {Quantity::sm, "sm", &Result::sm, "dB", "overall noise: standard deviation of the median",
     false, false, false, true, true},
    {Quantity::su, "su", &Result::su, "dB", "overall noise: standard deviation of DU", false, false,
     false, true, true},
    {Quantity::atmo_dl, "atmo_dl", &Result::atmo_dl, "dB",
     "atmospheric noise: lower decile deviation from the median", false, false, false, true, false},
    {Quantity::atmo_du, "atmo_du", &Result::atmo_du, "dB",
     "atmospheric noise: upper decile deviation from the median", false, false, false, true, false},
    {Quantity::atmo_sl, "atmo_sl", &Result::atmo_sl, "dB",
     "atmospheric noise: standard deviation of DL", false, false, false, true, false},
    {Quantity::atmo_sm, "atmo_sm", &Result::atmo_sm, "dB",
     "atmospheric noise: standard deviation of the median", false, false, false, true, false},
    {Quantity::atmo_su, "atmo_su", &Result::atmo_su, "dB",
     "atmospheric noise: standard deviation of DU", false, false, false, true, false},
    {Quantity::manmade_dl, "manmade_dl", &Result::manmade_dl, "dB",
     "man-made noise: lower decile deviation from the median", false, false, false, true, true},
    {Quantity::manmade_du, "manmade_du", &Result::manmade_du, "dB",
     "man-made noise: upper decile deviation from the median", false, false, false, true, true},
    {Quantity::manmade_sl, "manmade_sl", &Result::manmade_sl, "dB",
     "man-made noise: standard deviation of DL", false, false, false, true, true},
    {Quantity::manmade_sm, "manmade_sm", &Result::manmade_sm, "dB",
     "man-made noise: standard deviation of the median", false, false, false, true, true},
    {Quantity::manmade_su, "manmade_su", &Result::manmade_su, "dB",
     "man-made noise: standard deviation of DU", false, false, false, true, true},
    {Quantity::vd, "vd", &Result::vd, "dB",
     "voltage deviation Vd of the atmospheric noise in the bandwidth", true, false, false, true,
     false},
    {Quantity::svd, "svd", &Result::svd, "dB", "standard deviation of Vd in the bandwidth", true,
     false, false, true, false},
    {Quantity::noise_dbw, "noise_dbw", &Result::noise_dbw, "dBW",
     "overall noise power in the bandwidth", true, false, false, true, true},
    {Quantity::noise_dbm, "noise_dbm", &Result::noise_dbm, "dBm",
     "overall noise power in the bandwidth", true, false, false, true, true},
    {Quantity::noise_uv, "noise_uv", &Result::noise_uv, "uV",
     "noise voltage across a matched 50-ohm load", true, false, false, true, true},
    {Quantity::s_meter, "s_meter", &Result::s_meter, "1",
     "S-meter reading of the noise in S units, 9 + (dBm + 73) / 6", true, false, false, true, true},
    {Quantity::noise_p10_dbm, "noise_p10_dbm", &Result::noise_p10_dbm, "dBm",
     "noise power in the bandwidth exceeded 10 % of the time", true, false, false, true, true},
    {Quantity::noise_p90_dbm, "noise_p90_dbm", &Result::noise_p90_dbm, "dBm",
     "noise power in the bandwidth exceeded 90 % of the time", true, false, false, true, true},
    {Quantity::field_dbuvm, "field_dbuvm", &Result::field_dbuvm, "dB",
     "field strength of the noise in the bandwidth for a short vertical monopole, dB above "
     "1 uV/m",
     true, false, false, true, true},
    {Quantity::system_nf_db, "system_nf_db", &Result::system_nf_db, "dB",
     "operating noise figure at the antenna terminals, dB above kT0b", false, true, false, true,
     true},
    {Quantity::external_share, "external_share", &Result::external_share, "1",
     "share of the external noise in the operating noise factor (0 to 1)", false, true, false, true,
     true},
}};

/// The coordinates of a request as the results carry them, with their units and long names: the
/// request's arguments (the man-made setting as the model's parameter mmparm), and what the
/// model made of them (the local mean time, the local season and the season file read).
struct CoordinateInfo {
  /// The coordinate's name, unit and long name.
  ///@{
  std::string_view name;
  std::string_view unit;
  std::string_view long_name;
  ///@}
  std::string_view standard_name = {};  ///< the CF standard name, where one applies
  std::string_view axis = {};           ///< the CF axis ("Y", "X"), where one applies
};

/// The request coordinates of a result, in the order of the outputs.
inline constexpr std::array<CoordinateInfo, 13> REQUEST_COORDINATES = {{
    {"lat", "degrees_north", "latitude", "latitude", "Y"},
    {"lon", "degrees_east", "longitude as entered, west negative", "longitude", "X"},
    {"freq", "MHz", "frequency"},
    {"season", "1", "local season at the site: 1 winter, 2 spring, 3 summer, 4 autumn"},
    {"month", "1", "calendar month"},
    {"lmt", "hours", "local mean time"},
    {"utc", "hours", "universal time"},
    {"block", "1", "time block 1 to 6 (its centre hour)"},
    {"mmparm", "1",
     "man-made parameter of the model: -1 to -4 a category, above 0 a power of minus that many "
     "dBW at 3 MHz"},
    {"bandwidth", "Hz", "receiver bandwidth"},
    {"receiver_nf", "dB", "receiver noise figure"},
    {"antenna_loss", "dB", "antenna and line loss"},
    {"file_number", "1", "season file read: 1 to 4 for ISCOF1 to ISCOF4"},
}};

/// The global attributes of every netCDF or Zarr file of the noise, by the CF conventions:
/// the batch command's grid and the Python cubes write them.
struct TextAttribute {
  /// The attribute's name and value.
  ///@{
  std::string_view name;
  std::string_view value;
  ///@}
};
/// The attributes, in the order written.
inline constexpr std::array<TextAttribute, 2> CF_ATTRIBUTES = {{
    {"Conventions", "CF-1.8"},
    {"title", "radio noise at a receiving site from the noise model"},
}};

/// Whether any of the quantities depends on the frequency, on the man-made setting.
///@{
bool depends_on_frequency(std::span<const Quantity> quantities) noexcept;
bool depends_on_manmade(std::span<const Quantity> quantities) noexcept;
///@}
/// The entry of a quantity, and the quantity of a name (nullopt for an unknown name).
///@{
const QuantityInfo& info(Quantity quantity) noexcept;
std::optional<Quantity> quantity_named(std::string_view name) noexcept;
///@}
/// The unit of a quantity with the unit choice: a median is DBW_UNIT, or FA_UNIT in Fa.
std::string_view unit_of(Quantity quantity, Unit unit) noexcept;
/// The long name of a quantity with the unit choice: a median's ends "in 1 Hz" in dBW, and
/// names Fa and its reference in Fa.
std::string long_name_of(Quantity quantity, Unit unit);
/// The CSV column of a quantity: its name with the unit added where the name lacks it
/// ("atmo_dbw" or "atmo_fa", "dl_db", "fam_db", "noise_uv").
std::string csv_column(Quantity quantity, Unit unit);

/// The value of a quantity of a result.
REAL value(const Result& result, Quantity quantity) noexcept;

/// Evaluates the model at one point. Throws ArgumentError for an argument out of range,
/// DatabaseError for a bandwidth without a usable Vd set, ComputationError from the model.
Result evaluate(const Database& database, const Request& request);
/// The same computing only what the quantities asked for need: each of them is bit for bit the
/// value of the full evaluation, every other quantity NaN. A mathematical function without a
/// finite result in a stage that none of them needs is no error. Throws ArgumentError as well
/// for no quantity, or one that needs a bandwidth or a receiver noise figure not given.
Result evaluate(const Database& database, const Request& request,
                std::span<const Quantity> quantities);
/// The check of the quantities asked of requests with such options, as evaluate makes it: an
/// ArgumentError for none, or for one that needs a bandwidth or a receiver noise figure that the
/// options lack, naming the quantity.
void check_quantities(std::span<const Quantity> quantities, const Options& options);

// ---------------------------------------------------------------------------------------------
// The receiver view, from the overall median N (dBW in 1 Hz) and its decile deviations.

/// The receiver view of the overall noise in a bandwidth.
struct ReceiverView {
  /// The power (dBW, dBm), the voltage (uV), the S-meter reading, the powers exceeded 10 %
  /// and 90 % of the time (dBm) and the field strength (dB(uV/m)), as in Result.
  ///@{
  REAL noise_dbw, noise_dbm, noise_uv, s_meter, noise_p10_dbm, noise_p90_dbm, field_dbuvm;
  ///@}
};
/// P = N + 10 log10 b, dBm = dBW + 30, V = sqrt(50 10^(P/10)) in uV, S = 9 + (dBm + 73) / 6, the
/// levels P + DU and P - DL in dBm, and the field strength Fa + 20 log10 f + 10 log10 b - 95.5.
ReceiverView receiver_view(REAL overall_dbw, REAL du, REAL dl, REAL freq_mhz, REAL bandwidth_hz);

/// The operating noise figure and the external noise's share of it.
struct SystemNoise {
  /// The operating noise figure at the antenna terminals (dB) and the share of the
  /// external noise in the operating noise factor (0 to 1).
  ///@{
  REAL system_nf_db, external_share;
  ///@}
};
/// The operating noise factor at the antenna terminals with the loss L at 290 K:
/// f = fa + (l - 1) + l (fr - 1), fa, l, fr the linear values of Fa, L and NF.
SystemNoise system_noise(REAL fa_db, REAL receiver_nf_db, REAL antenna_loss_db);

// ---------------------------------------------------------------------------------------------
// The grid.

/// An axis of n coordinates first + i * step (i = 0 to n - 1), computed in double.
std::vector<double> regular_axis(double first, double step, std::size_t n);

/// The most coordinates of an axis from first to last.
inline constexpr std::size_t MAX_AXIS = 10'000'000;
/// The axis first + i * step from first up to last, step above 0: floor((last - first) / step
/// + 1e-9) + 1 coordinates, so that the last coordinate is last when a whole number of steps
/// reaches it up to the rounding of the division (-90 to 90 by 0.1 has 1801). Throws
/// ArgumentError, naming the argument as name, for a first or last that is not finite, a step
/// not above 0, a last before the first, or more than MAX_AXIS coordinates.
std::vector<double> axis(double first, double last, double step, std::string_view name = "axis");

/// The most hours of a range.
inline constexpr std::size_t MAX_HOURS = 100'000;
/// The hours from first to last by step, step above 0: first + i * step computed in double and
/// rounded once to a REAL, for i = 0, 1, ... while that REAL is not above last. So the last hour
/// is last when a whole number of steps reaches it in REAL (0 to 23 by 0.1 has 231 hours, the
/// last of them 23) and no error accumulates over the range, as it would in a running sum. Every
/// hour must lie in 0 to below 24. Throws ArgumentError, naming the argument as name, for an
/// hour outside 0 to below 24, a step not above 0, a last before the first, or more than
/// MAX_HOURS hours.
std::vector<REAL> hour_range(REAL first, REAL last, REAL step, std::string_view name = "hours");

/// One period, time, frequency and man-made setting over the points of a latitude axis and a
/// longitude axis. Each coordinate is converted to a REAL, so a chunk given slices of the axes
/// of a larger grid gives bit for bit the values of those points of the larger grid, which are
/// bit for bit the values of the point evaluation. With Time::universal the local mean time
/// follows the longitude of each column.
struct GridRequest {
  std::vector<double> lat;  ///< degrees, -90 to 90
  std::vector<double> lon;  ///< degrees as entered, -360 to 360
  /// The season or the month.
  Period period;
  /// The local mean time (one for the grid), the universal time (the local mean time follows
  /// each column's longitude) or the time block.
  Time time;
  REAL freq = 0.0F;  ///< MHz (as in Request: only where a quantity asked depends on it)
  /// The man-made setting (as in Request: only where a quantity asked depends on it).
  ManMade manmade;
  /// The unit, and the bandwidth and the receiver when given.
  Options options;
  std::vector<Quantity> quantities;  ///< at least one
  unsigned threads = 0;              ///< 0: all cores; 1: the caller's thread only
};

/// The quantities over the grid.
struct GridResult {
  /// the axes of the request
  ///@{
  std::vector<double> lat, lon;
  ///@}
  std::vector<Quantity> quantities;  ///< in the order asked
  /// One array per quantity, lat.size() x lon.size(), row-major: the value at (i, j) is
  /// values[q][i * lon.size() + j].
  std::vector<std::vector<float>> values;

  /// The array of a quantity that was asked for; throws ArgumentError otherwise.
  const std::vector<float>& operator[](Quantity quantity) const;
};

/// Evaluates the grid. Throws as evaluate does.
GridResult evaluate_grid(const Database& database, const GridRequest& request);
/// The same into arrays of the caller: out[q] receives quantity request.quantities[q] and holds
/// lat.size() x lon.size() floats.
void evaluate_grid(const Database& database, const GridRequest& request,
                   std::span<const std::span<float>> out);

}  // namespace noisemodel
