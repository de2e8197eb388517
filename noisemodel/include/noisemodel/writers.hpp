/// \file
/// The writers of point results: CSV (RFC 4180), JSON (always valid UTF-8) and the batch
/// command's table. The columns, units and provenance come from the schema. CSV and JSON are
/// written in pieces (the head, the rows of a run of records, the tail), so that a caller may
/// format runs of records on several threads at once and write them in order.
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

#include "noisemodel/api.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/schema.hpp"

namespace noisemodel {

/// The columns of a point output: the kept columns after name, and the quantities.
struct PointColumns {
  /// The names of the kept columns.
  std::vector<std::string> kept;
  /// The quantities, in the order of the columns.
  std::vector<Quantity> quantities;
  bool bandwidth = false;  ///< a bandwidth column
  bool asked = false;      ///< the quantities were asked (the table shows them all)
};

/// The columns of records: the quantities asked, or every quantity the records carry (those
/// of the bandwidth when a record has a bandwidth, those of the receiver when one has a receiver
/// noise figure). A quantity asked that the records do not carry is an ArgumentError naming
/// names("quantity") with the option it needs (names("bandwidth") or names("receiver_nf")).
PointColumns point_columns(std::span<const PointRecord> records,
                           const std::vector<std::string>& kept,
                           const std::optional<std::vector<Quantity>>& asked,
                           const ArgumentNames& names = {});
/// True for the names a kept column may not take: the request columns and the quantities'.
bool is_output_column(std::string_view name);

/// What a cell of a point output holds, and so how each output writes it.
enum class CellKind {
  /// A text: CSV as a field, JSON as a string (null where the record has none), the table
  /// shown escaped.
  text,
  /// A REAL: its shortest text that reads back as the same REAL; NaN is an empty CSV field,
  /// null in JSON, "-" in the table.
  real,
  /// A whole number, 0 where it does not apply: an empty CSV field, null in JSON, an empty
  /// table cell.
  count,
};

/// When the table shows a column.
enum class TableShown {
  never,   ///< CSV and JSON only
  always,  ///< every table
  given,   ///< when a record holds a value (a name, a month, a universal time)
  sites,   ///< when the records are of more than one site (latitude and longitude)
};

/// The fields of a point record before its kept cells and quantities.
enum class PointField { name, lat, lon, season, month, lmt, utc, block, freq, manmade, bandwidth };

/// A column of the point outputs: what it holds, its CSV header, its JSON key and how each
/// output writes it. The kept columns follow name, the quantities (their schema's CSV column
/// and name, REALs, the table's decimals of table_cell) follow the last.
struct PointColumn {
  PointField field;       ///< what it holds
  std::string_view csv;   ///< the CSV header
  std::string_view json;  ///< the JSON key
  CellKind kind;          ///< how CSV and JSON write it
  TableShown shown;       ///< when the table shows it (under the CSV header)
  /// The table's text of a REAL: its decimals, or -1 for its shortest text; a season (a
  /// count) as its word.
  int decimals = -1;
  bool csv_with_bandwidth = false;  ///< in CSV only when a record has a bandwidth
};

/// The columns of every point output, in their order: CSV, JSON and the table are written
/// from this table.
inline constexpr std::array<PointColumn, 11> POINT_COLUMNS = {{
    {PointField::name, "name", "name", CellKind::text, TableShown::given},
    {PointField::lat, "lat_deg", "lat", CellKind::real, TableShown::sites},
    {PointField::lon, "lon_deg", "lon", CellKind::real, TableShown::sites},
    {PointField::season, "season", "season", CellKind::count, TableShown::always},
    {PointField::month, "month", "month", CellKind::count, TableShown::given},
    {PointField::lmt, "lmt_h", "lmt", CellKind::real, TableShown::always, 2},
    {PointField::utc, "utc_h", "utc", CellKind::real, TableShown::given, 2},
    {PointField::block, "block", "block", CellKind::count, TableShown::never},
    {PointField::freq, "freq_mhz", "freq", CellKind::real, TableShown::always, 3},
    {PointField::manmade, "manmade_setting", "manmade_setting", CellKind::text, TableShown::never},
    {PointField::bandwidth, "bandwidth_hz", "bandwidth", CellKind::real, TableShown::never, -1,
     true},
}};

/// A REAL as a CSV field, appended to out: its shortest text that reads back as the same REAL
/// (as real_text gives it); nothing for NaN.
void append_csv_real(std::string& out, REAL v);
/// The most bytes of a REAL as a CSV field.
inline constexpr std::size_t CSV_REAL_BYTES = 16;
/// The same written at out (room for CSV_REAL_BYTES): the end of what it wrote.
char* write_csv_real(char* out, REAL v);

/// CSV: the header line, and the lines of a run of records appended to out (CR LF ended; REALs
/// in their shortest text that reads back as the same REAL, NaN empty).
///@{
std::string csv_head(const PointColumns& columns, Unit unit);
void csv_rows(std::span<const PointRecord> records, const PointColumns& columns, std::string& out);
///@}

/// JSON: the head (the request's option texts under "request", the provenance attributes under
/// "provenance" with the schema's keys, the units), the records of a run appended to out (first:
/// the run is the first of the document), the tail. A byte that is not UTF-8 (a path as the
/// system gave it) is written as U+FFFD, so the document is always UTF-8; a caller refuses a
/// user's text that is not UTF-8 before writing (check_utf8).
///@{
std::string json_head(const PointColumns& columns, Unit unit,
                      const std::map<std::string, std::string>& request,
                      const std::vector<Attribute>& provenance);
void json_rows(std::span<const PointRecord> records, const PointColumns& columns, bool first,
               std::string& out);
/// The tail closes the records; members (JSON members, each starting with ",") are added
/// after them.
std::string json_tail(std::string_view members = {});

/// JSON lines: each record of a run appended to out as one JSON object with the keys of the
/// JSON document's records, and a line end; no request, provenance or unit line.
void jsonl_rows(std::span<const PointRecord> records, const PointColumns& columns,
                std::string& out);
///@}

/// The request in the words of its options for the provenance of an output: the command (when
/// not empty) and "key=value" in the order of the map, joined by blanks, without output and
/// format.
std::string request_words(std::string_view command,
                          const std::map<std::string, std::string>& options);

/// The JSON document the batch command writes with --format json for the same options (its
/// request, the provenance of the request's words and history, the units, the records
/// evaluated on several threads), with members added after the records (see json_tail).
/// Options of several sites (lines) make the records of each in turn under the one request.
///@{
std::string points_json(const Database& database, const std::map<std::string, std::string>& options,
                        std::string_view history, const ArgumentNames& names = {});
std::string points_json(const Database& database,
                        std::span<const std::map<std::string, std::string>> lines,
                        const std::map<std::string, std::string>& request, std::string_view history,
                        std::string_view members = {}, const ArgumentNames& names = {});
///@}

/// The records of a grid as the point JSON document has them, one per point (latitude-major)
/// of every record of options, whose lat and lon are the axes (axis_of): the same shape as
/// points_json, the provenance's request "grid ...".
std::string grid_json(const Database& database, const std::map<std::string, std::string>& options,
                      std::string_view history, const ArgumentNames& names = {});

/// The table: the medians and the overall statistics as a listing shows them and what the
/// bandwidth and the receiver add (every quantity asked, when asked), each column as wide as
/// its widest entry; a first line says so when the values come from the demo data base.
std::string points_table(std::span<const PointRecord> records, const PointColumns& columns,
                         Unit unit, bool demo);

/// Throws ArgumentError(argument, reason) when text is not valid UTF-8.
void check_utf8(std::string_view text, std::string_view argument);
/// A field as CSV writes it: in double quotes (its quotes doubled) when it holds a comma, a
/// quote, a CR or an LF; as it is otherwise.
std::string csv_field(std::string_view text);
/// A JSON string, its quotes, backslashes and control characters escaped, a byte that is not
/// UTF-8 as U+FFFD.
std::string json_string(std::string_view text);
/// The request in the request language's words: "key=value" in the order of the map, joined by
/// blanks (a value with blanks or quotes in single quotes), for the provenance's request.
std::string request_text(const std::map<std::string, std::string>& options);

}  // namespace noisemodel

namespace noisemodel {

/// The CSV the batch command writes for the same options (with unit and quantity as well):
/// the records evaluated, only the quantities asked computed.
std::string points_csv(const Database& database, const std::map<std::string, std::string>& options,
                       const ArgumentNames& names = {});

}  // namespace noisemodel
