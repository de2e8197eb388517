/// \file
/// The output schema: the names, units and long names of the variables and coordinates every
/// writer of a result uses (CSV headers, JSON, netCDF, Zarr, the Python module's xarray), the
/// global attributes of its provenance, and the rounding of a value for a table.
#pragma once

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
enum class ValueType { int32, float32, float64, text };

/// A coordinate of a gridded output (netCDF, Zarr, xarray): its name, the type of its values,
/// whether it is a dimension (else a scalar), and its attributes (units and long_name, and
/// the CF standard_name and axis where they apply), in the order written. No coordinate has
/// a fill value: a coordinate holds no missing value.
struct GridCoordinate {
  /// The name, the type and whether it is a dimension.
  ///@{
  std::string_view name;
  ValueType type;
  bool dimension;
  ///@}
  std::vector<std::pair<std::string, std::string>> attributes;  ///< name, text
};

/// The long name of the man-made setting as the coordinate manmade_setting (its word or its
/// power as text, empty where no quantity asked depends on one).
inline constexpr std::string_view MANMADE_SETTING_LONG_NAME =
    "man-made noise setting: business, residential, rural, quiet, or a power in dBW at 3 MHz";

/// The coordinates of a gridded output of a period, a time and a frequency (none when the
/// quantities asked depend on none), in the order of the dimensions of its variables: the
/// period (season or month, int32), the time (lmt or utc as the model's REAL in hours, float32;
/// block, int32), freq (the REAL in MHz, float32), lat and lon (the axes as given, float64),
/// then the scalar manmade_setting (text).
std::vector<GridCoordinate> grid_coordinates(Period::Kind period, Time::Kind time, bool frequency);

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
