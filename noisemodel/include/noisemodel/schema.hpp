/// \file
/// The output schema: the names, units and long names of the variables and coordinates every
/// writer of a result uses (CSV headers, JSON, netCDF, Zarr, the Python module's xarray), the
/// global attributes of its provenance, and the rounding of a value for a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "noisemodel/api.hpp"

namespace noisemodel {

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
