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

#include "noisemodel/database.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/request.hpp"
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

/// The most bytes of a REAL as a JSON value.
inline constexpr std::size_t JSON_REAL_BYTES = 16;
/// A REAL as a JSON value written at out (room for JSON_REAL_BYTES): its shortest text that
/// reads back as the same REAL, null for NaN; the end of what it wrote.
char* write_json_real(char* out, REAL v);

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
/// The start of every JSON document of the suite: "{", the request's option texts under
/// "request" and the provenance under "provenance", without the comma after it.
std::string json_request_and_provenance(const std::map<std::string, std::string>& request,
                                        const std::vector<Attribute>& provenance);
/// The tail closes the records; members (JSON members, each starting with ",") are added
/// after them.
std::string json_tail(std::string_view members = {});

/// JSON: the records of rows of a grid of one map, written as json_rows writes the records of
/// those points. at_rows[i] is the record at latitude i and the first
/// longitude, at_columns[j] that at the first latitude and longitude j, their results holding
/// the request as the evaluation echoes it: a record's latitude and season are those of its
/// row, its longitude and local mean time those of its column, its other cells before the
/// quantities those of the first row. The cells of the rows and columns are formatted once.
class JsonGridRows {
 public:
  /// The layout of the records of the rows of at_rows and the columns of at_columns, with the
  /// columns written.
  JsonGridRows(std::span<const PointRecord> at_rows, std::span<const PointRecord> at_columns,
               const PointColumns& columns);
  /// Moved: the layout is taken over.
  ///@{
  JsonGridRows(JsonGridRows&&) noexcept;
  JsonGridRows& operator=(JsonGridRows&&) noexcept;
  ///@}
  ~JsonGridRows();

  /// Records [first, last) of the rows, latitude-major (record k at row k / at_columns.size()),
  /// appended to out (first_of_document: record first is the first of the document), quantity
  /// q of record first + k values[q][k]; on several threads when they are many.
  void write(std::size_t first, std::size_t last, std::span<const std::span<const float>> values,
             bool first_of_document, std::string& out) const;
  /// The most bytes of a record as written, with what comes before it.
  std::size_t widest() const;

 private:
  class Layout;
  std::unique_ptr<const Layout> layout_;
};

/// JSON lines: each record of a run appended to out as one JSON object with the keys of the
/// JSON document's records, and a line end; no request, provenance or unit line.
void jsonl_rows(std::span<const PointRecord> records, const PointColumns& columns,
                std::string& out);
///@}

/// A JSON document of point records made in pieces as it is evaluated: the head, then the
/// records of a run at a time (evaluated and written on several threads), then the tail. A
/// caller writes each piece before it asks for the next, so that the document is never held
/// whole; the numbers of records and values are known before any is evaluated.
class JsonPieces {
 public:
  /// Fills the records from the index of the first one, in order: each call continues where
  /// the one before ended.
  using Make = std::function<void(std::size_t first, std::span<PointRecord> records)>;
  /// Appends to out the records from the index of the first one on, in order, as json_rows
  /// writes them (the first of the document where first is 0), and gives how many it wrote: at
  /// least one, and no more than remain.
  using Write = std::function<std::size_t(std::size_t first, std::string& out)>;
  /// The records of a piece of made records at most.
  static constexpr std::size_t PIECE_RECORDS = 32 * 1024;

  /// A document of count records from a data base: make fills them (up to PIECE_RECORDS a
  /// piece), columns and asked say what is written and computed, head and tail open and close
  /// the document.
  JsonPieces(const Database& database, std::size_t count, Make make, PointColumns columns,
             std::optional<std::vector<Quantity>> asked, std::string head, std::string tail);
  /// A document of count records of quantities values each, whose records write makes and
  /// writes, a piece a call.
  JsonPieces(std::size_t count, std::size_t quantities, Write write, std::string head,
             std::string tail);
  /// The records of the document.
  std::size_t records() const { return count_; }
  /// The values of the document: its records times its quantities.
  std::size_t values() const { return count_ * quantities_; }
  /// The next piece in out (what it held replaced); false when the document is complete.
  bool next(std::string& out);
  /// The rest of the document as one text.
  std::string text();

 private:
  enum class State { head, records, tail, done };
  std::size_t count_;
  std::size_t quantities_;
  Write write_;
  std::string head_, tail_;
  std::size_t made_ = 0;
  State state_ = State::head;
};

/// The first line of a table whose values come from the demo data base.
inline constexpr std::string_view DEMO_TABLE_LINE =
    "demo data base: the numbers show how the suite works, not the noise at a site";

/// The table: the medians and the overall statistics as a listing shows them and what the
/// bandwidth and the receiver add (every quantity asked, when asked), each column as wide as
/// its widest entry; a first line says so when the values come from the demo data base.
std::string points_table(std::span<const PointRecord> records, const PointColumns& columns,
                         Unit unit, bool demo);

/// Rows of cells as a table shows them: each column as wide as its widest cell, two blanks
/// between columns, a cell on the left of its column where left(column), else on the right, no
/// blanks at the end of a line; each line ended by LF.
std::string aligned_rows(const std::vector<std::vector<std::string>>& rows,
                         const std::function<bool(std::size_t column)>& left);

/// Throws ArgumentError(argument, reason) when text is not valid UTF-8.
void check_utf8(std::string_view text, std::string_view argument);
/// A field as CSV writes it: in double quotes (its quotes doubled) when it holds a comma, a
/// quote, a CR or an LF; as it is otherwise.
std::string csv_field(std::string_view text);
/// A JSON string, its quotes, backslashes and control characters escaped, a byte that is not
/// UTF-8 as U+FFFD.
std::string json_string(std::string_view text);

}  // namespace noisemodel
