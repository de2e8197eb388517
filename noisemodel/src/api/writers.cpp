// The point writers: CSV, JSON and the table.
#include "noisemodel/writers.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "noisemodel/language.hpp"
#include "noisemodel/text.hpp"

namespace noisemodel {

// Returns the text with its surrounding quotes. Each byte that breaks UTF-8 is replaced first,
// piece by piece; what remains after the loop is escaped character by character.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  // JSON is UTF-8: a byte that is not (a path as the system gave it) becomes U+FFFD.
  for (std::size_t bad; (bad = utf8_error(text)) != std::string_view::npos;) {
    out += json_string(text.substr(0, bad)).substr(1);
    out.pop_back();
    out += "\\ufffd";
    // One byte goes at a time, so the text shrinks on each pass and the loop ends.
    text.remove_prefix(bad + 1);
  }
  for (const char c : text) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass the
    // test for control characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Throws ArgumentError under the name of the argument when the text is not UTF-8, and otherwise
// does nothing. The position is counted from 1 in the message: a fault at offset 0 is reported as
// byte 1.
void check_utf8(std::string_view text, std::string_view argument) {
  const std::size_t bad = utf8_error(text);
  if (bad == std::string_view::npos) return;
  std::string reason(1, '\'');
  reason += shown(text);
  reason += "' is not UTF-8 (byte " + std::to_string(bad + 1) + ")";
  throw ArgumentError(std::string(argument), reason);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". An empty text stays an empty field without quotes.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Joins the options as key=value, separated by blanks and in the key order of the map, so equal
// options give equal text. An empty value is written as '' to stay visible.
std::string request_text(const std::map<std::string, std::string>& options) {
  std::string out;
  for (const auto& [key, value] : options) {
    if (!out.empty()) out += ' ';
    out += key + '=';
    if (!value.empty() && value.find_first_of(" \t'\"\\") == std::string::npos) {
      out += value;
      continue;
    }
    out += '\'';
    // A single quote cannot stand inside single quotes: it closes them, adds an escaped quote and
    // opens them again, so it's becomes 'it'\''s'.
    for (const char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

PointColumns point_columns(std::span<const PointRecord> records,
                           const std::vector<std::string>& kept,
                           const std::optional<std::vector<Quantity>>& asked,
                           const ArgumentNames& names) {
  const auto name = [&](std::string_view argument) {
    return names ? names(argument) : std::string(argument);
  };
  PointColumns columns;
  columns.kept = kept;
  columns.bandwidth = std::any_of(records.begin(), records.end(), [](const PointRecord& r) {
    return r.request.options.bandwidth.has_value();
  });
  const bool receiver = std::any_of(records.begin(), records.end(), [](const PointRecord& r) {
    return r.request.options.receiver.has_value();
  });
  std::vector<Quantity> carried;
  for (const QuantityInfo& entry : QUANTITIES) {
    if ((entry.needs_bandwidth && !columns.bandwidth) || (entry.needs_receiver && !receiver)) {
      continue;
    }
    carried.push_back(entry.quantity);
  }
  if (!asked) {
    columns.quantities = carried;
    return columns;
  }
  for (const Quantity q : *asked) {
    if (std::find(carried.begin(), carried.end(), q) == carried.end()) {
      throw ArgumentError(name("quantity"),
                          std::string(info(q).name) + " needs " +
                              name(info(q).needs_bandwidth ? "bandwidth" : "receiver_nf"));
    }
  }
  columns.quantities = *asked;
  columns.asked = true;
  return columns;
}

bool is_output_column(std::string_view name) {
  for (const PointColumn& column : POINT_COLUMNS) {
    if (name == column.csv || name == column.json) return true;
  }
  if (name == "manmade") return true;
  for (const QuantityInfo& entry : QUANTITIES) {
    if (name == entry.name || name == csv_column(entry.quantity, Unit::dbw) ||
        name == csv_column(entry.quantity, Unit::fa)) {
      return true;
    }
  }
  return false;
}

void append_csv_real(std::string& out, REAL v) {
  char text[CSV_REAL_BYTES];
  out.append(text, write_csv_real(text, v));
}

char* write_csv_real(char* out, REAL v) {
  if (std::isnan(v)) return out;
  return std::to_chars(out, out + CSV_REAL_BYTES, v).ptr;
}

char* write_json_real(char* out, REAL v) {
  if (std::isnan(v)) {
    constexpr std::string_view null = "null";
    return std::copy(null.begin(), null.end(), out);
  }
  return std::to_chars(out, out + JSON_REAL_BYTES, v).ptr;
}

namespace {

void append_json_real(std::string& out, REAL v) {
  char text[JSON_REAL_BYTES];
  out.append(text, write_json_real(text, v));
}
void append_int(std::string& out, INT v) {
  char text[16];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}
// A month or a block in JSON: null where it does not apply (0).
void append_json_int(std::string& out, INT v) {
  if (v) {
    append_int(out, v);
  } else {
    out += "null";
  }
}

}  // namespace

namespace {

// A column of an output as it is written: an entry of POINT_COLUMNS, a kept column or a
// quantity, with its CSV header and its JSON key as written.
struct Column {
  const PointColumn* entry = nullptr;  // null for a kept column or a quantity
  std::size_t kept = 0;                // the kept column's index
  std::optional<Quantity> quantity;
  std::string csv;   // the header
  std::string json;  // the key as JSON writes it, with its colon
  CellKind kind = CellKind::text;
};

enum class Output { csv, json, table };

// The columns an output writes, in order: those of POINT_COLUMNS that it writes, the kept
// columns after name, then the quantities.
std::vector<Column> output_columns(const PointColumns& columns,
                                   const std::vector<Quantity>& quantities, Unit unit,
                                   Output output) {
  std::vector<Column> out;
  for (const PointColumn& entry : POINT_COLUMNS) {
    const bool written =
        !(output == Output::csv && entry.csv_with_bandwidth && !columns.bandwidth) &&
        !(output == Output::table && entry.shown == TableShown::never);
    if (written) {
      out.push_back({&entry, 0, std::nullopt, std::string(entry.csv),
                     json_string(entry.json) + ": ", entry.kind});
    }
    if (entry.field != PointField::name) continue;
    for (std::size_t k = 0; k < columns.kept.size(); ++k) {
      out.push_back(
          {nullptr, k, std::nullopt, columns.kept[k], json_string(columns.kept[k]) + ": "});
    }
  }
  for (const Quantity q : quantities) {
    out.push_back(
        {nullptr, 0, q, csv_column(q, unit), json_string(info(q).name) + ": ", CellKind::real});
  }
  return out;
}

// The text of a text cell; nullopt where the record has none (no man-made setting where no
// quantity asked depends on one). scratch holds a text made for the cell.
std::optional<std::string_view> text_of(const PointRecord& record, const Column& column,
                                        std::string& scratch) {
  if (!column.entry) {
    if (!record.kept || column.kept >= record.kept->size()) return std::string_view();
    return (*record.kept)[column.kept];
  }
  if (column.entry->field == PointField::name) return record.name;
  if (record.request.manmade.mmparm == 0) return std::nullopt;
  scratch = manmade_text(record.request.manmade);
  return scratch;
}

REAL real_of(const PointRecord& record, const Column& column) {
  const Result& r = record.result;
  if (column.quantity) return value(r, *column.quantity);
  switch (column.entry->field) {
    case PointField::lat:
      return r.lat;
    case PointField::lon:
      return r.lon;
    case PointField::lmt:
      return r.lmt;
    case PointField::utc:
      return r.utc;
    case PointField::freq:
      return r.freq;
    case PointField::bandwidth:
      return r.bandwidth;
    default:
      return std::numeric_limits<REAL>::quiet_NaN();
  }
}

INT count_of(const PointRecord& record, const Column& column) {
  switch (column.entry->field) {
    case PointField::season:
      return record.result.season;
    case PointField::month:
      return record.result.month;
    case PointField::block:
      return record.result.block;
    default:
      return 0;
  }
}

void append_csv_cell(std::string& out, const PointRecord& record, const Column& column,
                     std::string& scratch) {
  switch (column.kind) {
    case CellKind::text:
      if (const auto text = text_of(record, column, scratch)) out += csv_field(*text);
      break;
    case CellKind::real:
      append_csv_real(out, real_of(record, column));
      break;
    case CellKind::count:
      if (const INT v = count_of(record, column)) append_int(out, v);
      break;
  }
}

void append_json_cell(std::string& out, const PointRecord& record, const Column& column,
                      std::string& scratch) {
  switch (column.kind) {
    case CellKind::text: {
      const auto text = text_of(record, column, scratch);
      out += text ? json_string(*text) : std::string("null");
      break;
    }
    case CellKind::real:
      append_json_real(out, real_of(record, column));
      break;
    case CellKind::count:
      append_json_int(out, count_of(record, column));
      break;
  }
}

// A cell as the table shows it: a text shown escaped (a terminal must not take its control
// bytes as commands), a REAL rounded to its decimals (a quantity's as table_cell) or in its
// shortest text, the season as its word, another count empty where it does not apply.
std::string table_cell_of(const PointRecord& record, const Column& column, std::string& scratch) {
  switch (column.kind) {
    case CellKind::text: {
      const auto text = text_of(record, column, scratch);
      return text ? shown(*text) : std::string();
    }
    case CellKind::real: {
      const REAL v = real_of(record, column);
      if (column.quantity) return table_cell(*column.quantity, v);
      return column.entry->decimals < 0 ? real_text(v) : table_text(v, column.entry->decimals);
    }
    case CellKind::count: {
      const INT v = count_of(record, column);
      if (column.entry->field == PointField::season) {
        return std::string(SEASON_NAMES[static_cast<std::size_t>(v - 1)]);
      }
      return v == 0 ? std::string() : std::to_string(v);
    }
  }
  return {};
}

}  // namespace

std::string csv_head(const PointColumns& columns, Unit unit) {
  std::string out;
  for (const Column& column : output_columns(columns, columns.quantities, unit, Output::csv)) {
    if (!out.empty()) out += ',';
    out += csv_field(column.csv);
  }
  return out + "\r\n";
}

void csv_rows(std::span<const PointRecord> records, const PointColumns& columns, std::string& out) {
  // The unit names the headers only.
  const std::vector<Column> written =
      output_columns(columns, columns.quantities, Unit::dbw, Output::csv);
  std::string scratch;
  for (const PointRecord& record : records) {
    for (std::size_t c = 0; c < written.size(); ++c) {
      if (c) out += ',';
      append_csv_cell(out, record, written[c], scratch);
    }
    out += "\r\n";
  }
}

std::string json_request_and_provenance(const std::map<std::string, std::string>& request,
                                        const std::vector<Attribute>& provenance) {
  std::string out = "{\n  \"request\": {";
  bool first = true;
  for (const auto& [name, text] : request) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(name) + ": " + json_string(text);
    first = false;
  }
  out += "\n  },\n  \"provenance\": {";
  first = true;
  for (const Attribute& a : provenance) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(a.name) + ": ";
    if (const auto* text = std::get_if<std::string>(&a.value)) {
      out += json_string(*text);
    } else {
      out += std::to_string(std::get<std::int64_t>(a.value));
    }
    first = false;
  }
  return out + "\n  }";
}

std::string json_head(const PointColumns& columns, Unit unit,
                      const std::map<std::string, std::string>& request,
                      const std::vector<Attribute>& provenance) {
  std::string out = json_request_and_provenance(request, provenance);
  out += ",\n  \"units\": {";
  bool first = true;
  for (const Quantity q : columns.quantities) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(info(q).name) + ": " +
           json_string(unit_of(q, unit));
    first = false;
  }
  out += "\n  },\n  \"records\": [";
  return out;
}

namespace {

// What comes before a record of the JSON document: the first, and every other.
constexpr std::string_view FIRST_RECORD = "\n    ", NEXT_RECORD = ",\n    ";

// A record as a JSON object on one line, the members of the written columns: text(t) is given
// the text around the cells, cell(column) writes a cell.
template <class Text, class Cell>
void json_record(std::span<const Column> written, Text&& text, Cell&& cell) {
  text("{");
  for (std::size_t c = 0; c < written.size(); ++c) {
    text(c ? std::string_view(", ") : std::string_view());
    text(written[c].json);
    cell(written[c]);
  }
  text("}");
}

// The texts written by the worker threads appended to out in order, each let go once copied.
void append_in_order(std::string& out, std::vector<std::string>& texts) {
  std::size_t length = out.size();
  for (const std::string& text : texts) length += text.size();
  out.reserve(length);
  for (std::string& text : texts) {
    out += text;
    std::string().swap(text);
  }
}

void append_json_record(std::string& out, const PointRecord& record,
                        std::span<const Column> written, std::string& scratch) {
  json_record(
      written, [&](std::string_view text) { out += text; },
      [&](const Column& column) { append_json_cell(out, record, column, scratch); });
}

}  // namespace

void json_rows(std::span<const PointRecord> records, const PointColumns& columns, bool first,
               std::string& out) {
  const std::vector<Column> written =
      output_columns(columns, columns.quantities, Unit::dbw, Output::json);
  std::string scratch;
  for (const PointRecord& record : records) {
    out += first ? FIRST_RECORD : NEXT_RECORD;
    first = false;
    append_json_record(out, record, written, scratch);
  }
}

namespace {

// A grid's record as parts: a text the same at every point, a cell of the row's record or of
// the column's, or a quantity.
struct GridPart {
  enum class Kind { text, row, column, quantity } kind;
  std::size_t index;  // of the text, of the cell among the row's or the column's, of the value
};

// What a cell of a grid's record is taken from: the latitude and the season (of the period at
// the latitude) vary by row, the longitude and the local mean time (of the time at the
// longitude) by column, the quantities by point; the rest is that of the request.
GridPart::Kind grid_kind(const Column& column) {
  if (column.quantity) return GridPart::Kind::quantity;
  if (!column.entry) return GridPart::Kind::text;
  switch (column.entry->field) {
    case PointField::lat:
    case PointField::season:
      return GridPart::Kind::row;
    case PointField::lon:
    case PointField::lmt:
      return GridPart::Kind::column;
    default:
      return GridPart::Kind::text;
  }
}

// The texts of the cells of some kind of each of some records, cell k of record r at
// r * cells + k.
struct CellTexts {
  std::vector<std::string> texts;
  std::size_t widest = 0;  // the most bytes of the cells of a record
};

CellTexts cell_texts(std::span<const PointRecord> records, std::span<const Column> written,
                     GridPart::Kind kind) {
  CellTexts cells;
  std::string scratch;
  for (const PointRecord& record : records) {
    std::size_t width = 0;
    for (const Column& column : written) {
      if (grid_kind(column) != kind) continue;
      std::string& text = cells.texts.emplace_back();
      append_json_cell(text, record, column, scratch);
      width += text.size();
    }
    cells.widest = std::max(cells.widest, width);
  }
  return cells;
}

}  // namespace

// A grid's records: their parts, the texts the same at every point, and the cells of the rows
// and of the columns formatted.
class JsonGridRows::Layout {
 public:
  Layout(std::span<const PointRecord> at_rows, std::span<const PointRecord> at_columns,
         const PointColumns& columns)
      : n_(at_columns.size()),
        rows_count_(at_rows.size()),
        quantities_count_(columns.quantities.size()) {
    if (at_rows.empty() || at_columns.empty()) return;
    const std::vector<Column> written =
        output_columns(columns, columns.quantities, Unit::dbw, Output::json);
    std::string scratch, text;
    std::size_t row_cells = 0, column_cells = 0;
    const auto end_text = [&] {
      if (text.empty()) return;
      parts_.push_back({GridPart::Kind::text, texts_.size()});
      fixed_ += text.size();
      texts_.push_back(std::move(text));
      text.clear();
    };
    json_record(
        written, [&](std::string_view t) { text += t; },
        [&](const Column& column) {
          const GridPart::Kind kind = grid_kind(column);
          if (kind == GridPart::Kind::text) {
            append_json_cell(text, at_rows.front(), column, scratch);
            return;
          }
          end_text();
          std::size_t& index = kind == GridPart::Kind::row      ? row_cells
                               : kind == GridPart::Kind::column ? column_cells
                                                                : quantities_;
          parts_.push_back({kind, index++});
        });
    end_text();
    rows_ = cell_texts(at_rows, written, GridPart::Kind::row);
    columns_ = cell_texts(at_columns, written, GridPart::Kind::column);
    row_cells_ = row_cells;
    column_cells_ = column_cells;
  }

  std::size_t columns() const { return n_; }
  std::size_t rows() const { return rows_count_; }
  std::size_t quantities() const { return quantities_count_; }

  std::size_t widest() const {
    return NEXT_RECORD.size() + fixed_ + rows_.widest + columns_.widest +
           quantities_ * JSON_REAL_BYTES;
  }

  // Records [first, last) (row-major) written at out (room for them at widest()), quantity q
  // of record first + k values[q][k]: the end of what was written. first_record: the first
  // record is the first of the document.
  char* write(std::size_t first, std::size_t last, std::span<const std::span<const float>> values,
              bool first_record, char* out) const {
    const auto copy = [&](const std::string& text) {
      return std::copy(text.begin(), text.end(), out);
    };
    std::size_t i = first / n_, j = first % n_;
    for (std::size_t k = 0; k < last - first; ++k) {
      const std::string_view before = first_record ? FIRST_RECORD : NEXT_RECORD;
      first_record = false;
      out = std::copy(before.begin(), before.end(), out);
      for (const GridPart& part : parts_) {
        switch (part.kind) {
          case GridPart::Kind::text:
            out = copy(texts_[part.index]);
            break;
          case GridPart::Kind::row:
            out = copy(rows_.texts[i * row_cells_ + part.index]);
            break;
          case GridPart::Kind::column:
            out = copy(columns_.texts[j * column_cells_ + part.index]);
            break;
          case GridPart::Kind::quantity:
            out = write_json_real(out, values[part.index][k]);
            break;
        }
      }
      if (++j == n_) j = 0, ++i;
    }
    return out;
  }

  // The same appended to out.
  void append(std::size_t first, std::size_t last, std::span<const std::span<const float>> values,
              bool first_record, std::string& out) const {
    const std::size_t start = out.size();
    out.resize(start + (last - first) * widest());
    char* const begin = out.data() + start;
    char* const end = write(first, last, values, first_record, begin);
    out.resize(start + static_cast<std::size_t>(end - begin));
  }

 private:
  std::size_t n_, rows_count_, quantities_count_;
  std::vector<GridPart> parts_;
  std::vector<std::string> texts_;
  std::size_t fixed_ = 0, quantities_ = 0;
  CellTexts rows_, columns_;
  std::size_t row_cells_ = 0, column_cells_ = 0;
};

JsonGridRows::JsonGridRows(std::span<const PointRecord> at_rows,
                           std::span<const PointRecord> at_columns, const PointColumns& columns)
    : layout_(std::make_unique<const Layout>(at_rows, at_columns, columns)) {}
JsonGridRows::JsonGridRows(JsonGridRows&&) noexcept = default;
JsonGridRows& JsonGridRows::operator=(JsonGridRows&&) noexcept = default;
JsonGridRows::~JsonGridRows() = default;

std::size_t JsonGridRows::widest() const {
  return layout_->widest();
}

void JsonGridRows::write(std::size_t first, std::size_t last,
                         std::span<const std::span<const float>> values, bool first_of_document,
                         std::string& out) const {
  const Layout& layout = *layout_;
  if (first > last || last > layout.rows() * layout.columns() ||
      values.size() != layout.quantities()) {
    throw std::invalid_argument("the records of a grid are not those of its layout");
  }
  for (const std::span<const float> v : values) {
    if (v.size() != last - first) {
      throw std::invalid_argument("the values of a grid's records are not one per record");
    }
  }
  // Runs of RUN records on the worker threads, joined in order; on one thread straight into
  // out.
  constexpr std::size_t RUN = 4096;
  const std::size_t runs = (last - first + RUN - 1) / RUN;
  if (runs <= 1 || tbb::this_task_arena::max_concurrency() == 1) {
    layout.append(first, last, values, first_of_document, out);
    return;
  }
  std::vector<std::string> texts(runs);
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t r) {
    const std::size_t from = first + r * RUN, to = std::min(last, from + RUN);
    std::vector<std::span<const float>> part;
    for (const std::span<const float> v : values)
      part.push_back(v.subspan(from - first, to - from));
    layout.append(from, to, part, first_of_document && r == 0, texts[r]);
  });
  append_in_order(out, texts);
}

void jsonl_rows(std::span<const PointRecord> records, const PointColumns& columns,
                std::string& out) {
  const std::vector<Column> written =
      output_columns(columns, columns.quantities, Unit::dbw, Output::json);
  std::string scratch;
  for (const PointRecord& record : records) {
    append_json_record(out, record, written, scratch);
    out += '\n';
  }
}

std::string json_tail(std::string_view members) {
  std::string out = "\n  ]";
  out += members;
  return out + "\n}\n";
}

std::string points_table(std::span<const PointRecord> records, const PointColumns& columns,
                         Unit unit, bool demo) {
  // The table keeps to a terminal's width: the medians and the overall statistics, as a
  // listing shows them, and what the bandwidth and the receiver add; the sources' statistics and
  // the 1-MHz median are in the CSV and JSON outputs.
  std::vector<Quantity> quantities = columns.quantities;
  std::erase_if(quantities, [&](Quantity q) {
    if (columns.asked) return false;
    return q == Quantity::fam || (q >= Quantity::atmo_dl && q <= Quantity::manmade_su) ||
           q == Quantity::noise_dbw || q == Quantity::noise_p10_dbm || q == Quantity::noise_p90_dbm;
  });
  // A column shown when given is shown when a record holds a value; two sites are told apart
  // by their position, named or not.
  const bool sites = std::any_of(records.begin(), records.end(), [&](const PointRecord& r) {
    return r.result.lat != records.front().result.lat || r.result.lon != records.front().result.lon;
  });
  std::string scratch;
  const auto given = [&](const Column& column) {
    return std::any_of(records.begin(), records.end(), [&](const PointRecord& r) {
      switch (column.kind) {
        case CellKind::text: {
          const auto text = text_of(r, column, scratch);
          return text && !text->empty();
        }
        case CellKind::real:
          return !std::isnan(real_of(r, column));
        case CellKind::count:
          return count_of(r, column) != 0;
      }
      return false;
    });
  };
  std::vector<Column> shown_columns;
  for (Column& column : output_columns(columns, quantities, unit, Output::table)) {
    const TableShown when = column.entry ? column.entry->shown : TableShown::always;
    if ((when == TableShown::sites && !sites) || (when == TableShown::given && !given(column))) {
      continue;
    }
    shown_columns.push_back(std::move(column));
  }
  // The name on the left, numbers on the right.
  const bool names = !shown_columns.empty() && shown_columns.front().entry &&
                     shown_columns.front().entry->field == PointField::name;

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const Column& column : shown_columns) header.push_back(column.csv);
  rows.push_back(header);
  for (const PointRecord& record : records) {
    std::vector<std::string> row;
    for (const Column& column : shown_columns)
      row.push_back(table_cell_of(record, column, scratch));
    rows.push_back(std::move(row));
  }
  std::string out;
  if (demo) out += std::string(DEMO_TABLE_LINE) + "\n";
  return out + aligned_rows(rows, [&](std::size_t c) { return names && c == 0; });
}

std::string aligned_rows(const std::vector<std::vector<std::string>>& rows,
                         const std::function<bool(std::size_t column)>& left) {
  // Each column as wide as its widest entry.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      const std::string pad(widths[c] - cell.size(), ' ');
      line += (c ? "  " : "") + (left(c) ? cell + pad : pad + cell);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string request_words(std::string_view command,
                          const std::map<std::string, std::string>& options) {
  std::string words(command);
  for (const auto& [name, value] : options) {
    if (name == "output" || name == "format") continue;
    words += (words.empty() ? "" : " ") + name + "=" + value;
  }
  return words;
}

JsonPieces::JsonPieces(const Database& database, std::size_t count, Make make, PointColumns columns,
                       std::optional<std::vector<Quantity>> asked, std::string head,
                       std::string tail)
    : count_(count),
      quantities_(columns.quantities.size()),
      head_(std::move(head)),
      tail_(std::move(tail)) {
  // A batch of runs: made in order on this thread, evaluated (only the quantities asked) and
  // written a run on each worker thread, joined in order.
  write_ = [database = &database, count, make = std::move(make), columns = std::move(columns),
            asked = std::move(asked)](std::size_t made, std::string& out) {
    constexpr std::size_t RUN = 1024;
    const std::size_t size = std::min(PIECE_RECORDS, count - made);
    std::vector<PointRecord> records(size);
    make(made, records);
    const std::size_t runs = (size + RUN - 1) / RUN;
    std::vector<std::string> texts(runs);
    const bool first = made == 0;
    const auto run = [&](std::size_t k) {
      const std::span<PointRecord> part =
          std::span<PointRecord>(records).subspan(k * RUN, std::min(RUN, size - k * RUN));
      for (PointRecord& record : part) {
        record.result = asked ? evaluate(*database, record.request, *asked)
                              : evaluate(*database, record.request);
      }
      json_rows(part, columns, first && k == 0, texts[k]);
    };
    if (runs == 1) {
      run(0);
    } else {
      tbb::parallel_for(std::size_t{0}, runs, run);
    }
    append_in_order(out, texts);
    return size;
  };
}

JsonPieces::JsonPieces(std::size_t count, std::size_t quantities, Write write, std::string head,
                       std::string tail)
    : count_(count),
      quantities_(quantities),
      write_(std::move(write)),
      head_(std::move(head)),
      tail_(std::move(tail)) {}

bool JsonPieces::next(std::string& out) {
  out.clear();
  if (state_ == State::head) {
    out.swap(head_);
    state_ = count_ ? State::records : State::tail;
    return true;
  }
  if (state_ == State::records) {
    const std::size_t written = write_(made_, out);
    if (written == 0 || written > count_ - made_) {
      throw std::logic_error("a piece of a JSON document wrote no records or too many");
    }
    made_ += written;
    if (made_ == count_) state_ = State::tail;
    return true;
  }
  if (state_ == State::tail) {
    out.swap(tail_);
    state_ = State::done;
    return true;
  }
  return false;
}

std::string JsonPieces::text() {
  std::string out, piece;
  while (next(piece)) out += piece;
  return out;
}

}  // namespace noisemodel
