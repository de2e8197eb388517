/// \file
/// The output schema in one place: the quantities of a result with their names, units and long
/// names, the request coordinates, the global attributes of a file, and the variables and
/// coordinates every writer of a result uses (CSV headers, JSON, netCDF, Zarr, the Python
/// module's xarray), the global attributes of its provenance, and the rounding of a value for a
/// table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "noisemodel/database.hpp"
#include "noisemodel/request.hpp"

namespace noisemodel {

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

/// A variable of a result: its name, its units attribute and its long name.
struct Variable {
  /// The name, the units attribute and the long name.
  ///@{
  std::string name;
  std::string units;
  std::string long_name;
  ///@}
};

/// The variables of the quantities asked, with the unit choice of the medians.
std::vector<Variable> variables(const std::vector<Quantity>& quantities, Unit unit);

/// The coordinates a result carries (REQUEST_COORDINATES), with the CF standard name and axis
/// of latitude and longitude.
std::span<const CoordinateInfo> coordinates() noexcept;

/// The type of the values of a coordinate of a gridded output.
enum class ValueType { int32, float64, text };

/// An attribute of a variable of a gridded output: a text, 32-bit integers (flag_values) or
/// doubles (the ellipsoid of the grid mapping).
struct GridAttribute {
  /// The attribute's name.
  std::string name;
  /// Its value.
  std::variant<std::string, std::vector<std::int32_t>, std::vector<double>> value;
};

/// A coordinate of a gridded output (netCDF, Zarr, xarray): its name, the type of its values,
/// its dimensions (none: a scalar), its attributes in the order written, and its values. A
/// coordinate holds no missing value and has no fill value. The variables that describe the
/// grid (the grid mapping crs and the climatology bounds) are listed as coordinates too; the
/// attributes that name them (grid_mapping, climatology) are what xarray keeps in a variable's
/// encoding.
struct GridCoordinate {
  /// The name, the type and the dimensions.
  ///@{
  std::string name;
  ValueType type;
  std::vector<std::string> dims;
  ///@}
  std::vector<GridAttribute> attributes;  ///< in the order written
  /// The values, row-major over dims: integers (int32), doubles (float64) or one text.
  ///@{
  std::vector<std::int32_t> integers;
  std::vector<double> reals;
  std::string text;
  ///@}
};

/// What a gridded output holds: the maps of every period x time x frequency (the last varying
/// fastest) over the latitude and longitude axes, with the man-made setting and the options of
/// every map. A single NaN frequency: quantities that depend on no frequency, asked without one.
struct GridAxes {
  /// The periods, the times (each list of one kind) and the frequencies.
  ///@{
  std::span<const Period> periods;
  std::span<const Time> times;
  std::span<const REAL> freqs;
  ///@}
  /// The axes as given, degrees.
  ///@{
  std::span<const double> lat, lon;
  ///@}
  ManMade manmade;  ///< mmparm 0: no quantity asked depends on one
  Options options;  ///< the bandwidth and the receiver, when given
};

/// The layout of a gridded output, the one schema of noisecalc's netCDF, the cube's Zarr and
/// netCDF and Result.to_xarray:
/// - a grid by month and UTC has one first dimension time, month-major (every hour of the first
///   month, then of the next), in hours since 2001-01-01 00:00:00 at day 15 of the month and the
///   hour, with climatology bounds from the first of the month to the first of the next at that
///   hour, and the auxiliary coordinates month(time) and utc(time); any other grid has the
///   period (season or month) and the time (lmt or block, or utc by season) as dimensions, a
///   local season or a local time being no calendar instant;
/// - then freq (unless the quantities depend on none), lat and lon;
/// - every coordinate value is the double nearest to its text in the CSV output (the frequency
///   7.1, not the REAL 7.0999999), so that a reader selects it by its decimal; the data keep the
///   model's REALs;
/// - the scalar coordinates manmade_setting (text), bandwidth, receiver_nf and antenna_loss (the
///   last three as given);
/// - the grid mapping crs (latitude_longitude on WGS 84, EPSG:4326) that every data variable
///   names.
struct GridLayout {
  /// Every dimension of the file with its length, in order.
  std::vector<std::pair<std::string, std::size_t>> dimensions;
  /// The dimensions of every data variable; its maps follow one another in the order of
  /// GridAxes, each map row-major over lat and lon.
  std::vector<std::string> data_dims;
  /// The coordinates, in the order written.
  std::vector<GridCoordinate> coordinates;
  /// The attributes of every data variable after its long_name and units: grid_mapping,
  /// cell_methods (of a climatology), and coordinates (the auxiliary and scalar coordinates, as
  /// the CF conventions name them for a reader).
  std::vector<GridAttribute> data_attributes;
};

/// The layout and the coordinate values of a gridded output.
GridLayout grid_layout(const GridAxes& axes);

/// The double nearest to the text of a REAL in the CSV output (real_text): what a coordinate of
/// a gridded output holds.
double decimal_value(REAL value);

/// The well-known text of the coordinate reference system of every grid, EPSG:4326.
inline constexpr std::string_view WGS84_WKT =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
    "\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

/// The global attribute history of a command: the time (ISO 8601, UTC, to the second), ": ",
/// then the words of its command line joined by spaces, each quoted as a POSIX shell would
/// quote it (a word of only safe characters as it is, any other in single quotes), nothing cut.
std::string command_history(std::span<const std::string> words);

/// The same for a library call: the time, ": " and the call's text.
std::string call_history(std::string_view call);

/// The global attributes of every gridded output before its provenance: CF_ATTRIBUTES and
/// source (the library and its version that made the numbers).
std::vector<std::pair<std::string, std::string>> file_attributes();

/// A global attribute: a text, or an integer (database_is_demo: 0 or 1).
struct Attribute {
  /// The attribute's name.
  std::string name;
  /// Its value, a text or an integer.
  std::variant<std::string, std::int64_t> value;
};

/// The provenance of a result from a data base, the same keys in every file and JSON document:
/// noisemodel_version, database_folder (the folder resolved), database_folder_as_given,
/// database_sha256_<FILE> for every file read, database_is_demo (1 when every file is a file of
/// the demo data base the build wrote), request (the request in the request language's words)
/// and history (the command, or for a library call the call and its arguments).
std::vector<Attribute> provenance(const Database& database, std::string_view request,
                                  std::string_view history);

/// The note every command writes on its error output (after "PROG: ") when its numbers come from
/// the demo data base: "note: the data base FOLDER is the demo data base; its numbers are made
/// up and say nothing about real noise", the folder as given, shown escaped.
std::string demo_note(const std::filesystem::path& folder);

/// What every command adds (after "; ") to the reason of a data base that cannot be opened:
/// "give the data base folder with --db DIR (the demo data base is in DEMO)", the demo folder
/// that this build or installation carries, shown escaped.
std::string database_hint(const std::filesystem::path& demo_folder);

/// True when every file of the data base is the file of the same name of the demo data base
/// that the build wrote (their SHA-256 sums compared).
bool is_demo(const Database& database);

/// A value as the table of the batch command shows it: the exact value of the REAL rounded to
/// decimals places (as printf's %.*f rounds a double holding it), "-" for NaN.
std::string table_text(REAL value, int decimals);

/// The decimals of a quantity in the table of the batch command: 3 for the voltage, 2 for the
/// powers in the bandwidth, the field strength and the external share, 2 for the S-meter
/// reading (see s_meter_text), 1 for the rest (the medians, the deviations and the system noise
/// figure, all in dB).
int table_decimals(Quantity quantity) noexcept;

/// The S-meter reading as the table shows it: "S4.55", "S9+12" above S9, "<S0" below S0.
std::string s_meter_text(REAL s);

/// A value of a quantity as the table shows it: table_text with its decimals, an S-meter reading
/// as s_meter_text; "-" for NaN (table_text of its decimals otherwise).
std::string table_cell(Quantity quantity, REAL value);

}  // namespace noisemodel
