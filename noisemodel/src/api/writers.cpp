// The point writers: CSV, JSON and the table.
#include "noisemodel/writers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "noisemodel/text.hpp"

namespace noisemodel {

using Record = PointRecord;
using Columns = PointColumns;

namespace {

// Zero means the value does not apply, so the cell stays blank: month 5 gives "5", month 0 gives
// "".
std::string int_or_empty(INT v) {
  return v == 0 ? std::string() : std::to_string(v);
}

// The JSON keys of the request columns, in the order of CSV_REQUEST_COLUMNS.
constexpr std::array<std::string_view, 10> JSON_REQUEST_KEYS = {
    "name", "lat", "lon", "season", "month", "lmt", "utc", "block", "freq", "manmade_setting"};

}  // namespace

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

// Decides once for all records which columns the writers show, so every row has the same layout.
// One record with a bandwidth or a receiver is enough to bring in the quantities that need it;
// with no records, those quantities are left out.
PointColumns point_columns(std::span<const PointRecord> records,
                           const std::vector<std::string>& kept,
                           const std::optional<std::vector<Quantity>>& asked,
                           const ArgumentNames& names) {
  const auto name = [&](std::string_view argument) {
    return names ? names(argument) : std::string(argument);
  };
  Columns columns;
  columns.kept = kept;
  columns.bandwidth = std::any_of(records.begin(), records.end(), [](const Record& r) {
    return r.request.options.bandwidth.has_value();
  });
  const bool receiver = std::any_of(records.begin(), records.end(), [](const Record& r) {
    return r.request.options.receiver.has_value();
  });
  std::vector<Quantity> carried;
  for (const QuantityInfo& entry : QUANTITIES) {
    if ((entry.needs_bandwidth && !columns.bandwidth) || (entry.needs_receiver && !receiver)) {
      continue;
    }
    carried.push_back(entry.quantity);
  }
  // Without a request the quantities keep the order of QUANTITIES; with one, the caller's order is
  // kept as given.
  if (!asked) {
    columns.quantities = carried;
    return columns;
  }
  // A quantity asked for that no record can supply is an error, not a column of blanks.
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

// Compares with the CSV headings, the JSON keys and both units alike, so the answer does not
// depend on the format or the unit in use. The comparison is exact, including case.
bool is_output_column(std::string_view name) {
  for (std::size_t i = 0; i < CSV_REQUEST_COLUMNS.size(); ++i) {
    if (name == CSV_REQUEST_COLUMNS[i] || name == JSON_REQUEST_KEYS[i]) return true;
  }
  // The bandwidth is not among the JSON request keys: csv_head adds bandwidth_hz on its own, and
  // json_rows writes the key bandwidth.
  if (name == "bandwidth" || name == "bandwidth_hz" || name == "manmade") return true;
  for (const QuantityInfo& entry : QUANTITIES) {
    if (name == entry.name || name == csv_column(entry.quantity, Unit::dbw) ||
        name == csv_column(entry.quantity, Unit::fa)) {
      return true;
    }
  }
  return false;
}

namespace {

// A REAL as CSV and JSON write it, appended: its shortest text that reads back as the same REAL
// (the API's real_text).
void append_real(std::string& out, REAL v) {
  // to_chars writes no terminating zero, so the end comes from the pointer it returns. It would
  // write a NaN as text, which is why the two callers for optional values test for NaN first.
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace

// A NaN stands for a value that does not apply and leaves the cell empty.
void append_csv_real(std::string& out, REAL v) {
  if (!std::isnan(v)) append_real(out, v);
}

namespace {

// JSON has no NaN, so a missing value is written as null.
void append_json_real(std::string& out, REAL v) {
  if (std::isnan(v)) {
    out += "null";
  } else {
    append_real(out, v);
  }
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

// The order built here must stay the order in which csv_rows writes its cells; a column added to
// one has to be added to the other at the same place.
std::string csv_head(const Columns& columns, Unit unit) {
  std::vector<std::string> header;
  for (const std::string_view column : CSV_REQUEST_COLUMNS) header.emplace_back(column);
  // The kept columns go right after the first request column, the name.
  header.insert(header.begin() + 1, columns.kept.begin(), columns.kept.end());
  if (columns.bandwidth) header.emplace_back("bandwidth_hz");
  for (const Quantity q : columns.quantities) header.push_back(csv_column(q, unit));
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i) out += ',';
    // Kept column names come from outside and may hold a comma or a quote.
    out += csv_field(header[i]);
  }
  return out + "\r\n";
}

// Appends to out without clearing it, so rows can be written in batches after one csv_head. For
// the cells to line up with the head, a record's kept cells must match columns.kept in number and
// order.
void csv_rows(std::span<const Record> records, const Columns& columns, std::string& out) {
  for (const Record& record : records) {
    const Result& r = record.result;
    // The columns of CSV_REQUEST_COLUMNS, the kept cells after name.
    out += csv_field(record.name);
    if (record.kept) {
      for (const std::string& cell : *record.kept) {
        out += ',';
        out += csv_field(cell);
      }
    }
    out += ',';
    append_real(out, r.lat);
    out += ',';
    append_real(out, r.lon);
    out += ',';
    append_int(out, r.season);
    out += ',';
    // Only the number is left out for month 0; the commas around it are still written, so the
    // later cells keep their columns.
    if (r.month) append_int(out, r.month);
    out += ',';
    append_real(out, r.lmt);
    out += ',';
    append_csv_real(out, r.utc);
    out += ',';
    if (r.block) append_int(out, r.block);
    out += ',';
    append_csv_real(out, r.freq);
    out += ',';
    // No man-made setting where no quantity asked depends on one.
    if (record.request.manmade.mmparm != 0) out += csv_field(manmade_text(record.request.manmade));
    // The choice is made per output, not per record: a record without a bandwidth still gets its
    // comma and an empty cell.
    if (columns.bandwidth) {
      out += ',';
      append_csv_real(out, r.bandwidth);
    }
    for (const Quantity q : columns.quantities) {
      out += ',';
      append_csv_real(out, value(r, q));
    }
    out += "\r\n";
  }
}

// Writes the request, provenance and units objects and opens the records array. The text is
// complete JSON only after json_rows and json_tail have followed.
std::string json_head(const Columns& columns, Unit unit,
                      const std::map<std::string, std::string>& request,
                      const std::vector<Attribute>& provenance) {
  std::string out = "{\n  \"request\": {";
  bool first = true;
  for (const auto& [name, text] : request) {
    // The comma goes before every entry but the first, since JSON allows none after the last.
    out += std::string(first ? "" : ",") + "\n    " + json_string(name) + ": " + json_string(text);
    first = false;
  }
  out += "\n  },\n  \"provenance\": {";
  first = true;
  for (const Attribute& a : provenance) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(a.name) + ": ";
    // An attribute holds either text, written in quotes, or a 64-bit integer, written as a bare
    // number.
    if (const auto* text = std::get_if<std::string>(&a.value)) {
      out += json_string(*text);
    } else {
      out += std::to_string(std::get<std::int64_t>(a.value));
    }
    first = false;
  }
  out += "\n  },\n  \"units\": {";
  first = true;
  // The units use the same keys as the quantities in each record, so a reader can look one up by
  // the other.
  for (const Quantity q : columns.quantities) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(info(q).name) + ": " +
           json_string(unit_of(q, unit));
    first = false;
  }
  out += "\n  },\n  \"records\": [";
  return out;
}

// Appends the records as array elements. The flag first must be true until a record has been
// written and false for later batches, because it decides whether a comma precedes the next
// element.
void json_rows(std::span<const Record> records, const Columns& columns, bool first,
               std::string& out) {
  for (const Record& record : records) {
    const Result& r = record.result;
    out += first ? "\n    {" : ",\n    {";
    first = false;
    out += "\"name\": ";
    out += json_string(record.name);
    // Kept cells are written as strings even when they look like numbers. A record without kept
    // cells gets none of these keys.
    for (std::size_t k = 0; record.kept && k < columns.kept.size(); ++k) {
      out += ", " + json_string(columns.kept[k]) + ": " + json_string((*record.kept)[k]);
    }
    out += ", \"lat\": ";
    append_json_real(out, r.lat);
    out += ", \"lon\": ";
    append_json_real(out, r.lon);
    out += ", \"season\": ";
    append_int(out, r.season);
    out += ", \"month\": ";
    append_json_int(out, r.month);
    out += ", \"lmt\": ";
    append_json_real(out, r.lmt);
    out += ", \"utc\": ";
    append_json_real(out, r.utc);
    out += ", \"block\": ";
    append_json_int(out, r.block);
    out += ", \"freq\": ";
    append_json_real(out, r.freq);
    out += ", \"manmade_setting\": ";
    out += record.request.manmade.mmparm == 0 ? std::string("null")
                                              : json_string(manmade_text(record.request.manmade));
    out += ", \"bandwidth\": ";
    // Unlike the CSV column, this key is written for every record, with null for a NaN.
    append_json_real(out, r.bandwidth);
    for (const Quantity q : columns.quantities) {
      out += ", \"";
      // The name is not escaped here, so names in QUANTITIES must need no JSON escaping.
      out += info(q).name;
      out += "\": ";
      append_json_real(out, value(r, q));
    }
    out += "}";
  }
}

std::string json_tail() {
  return "\n  ]\n}\n";
}

// Collects the header and all cells as text first, since a column's width is known only when its
// last row is formed. Columns that would say nothing, such as the month when every month is 0, are
// left out.
std::string points_table(std::span<const PointRecord> records, const PointColumns& columns,
                         Unit unit, bool demo) {
  // The table keeps to a terminal's width: the medians and the overall statistics, as a
  // listing shows them, and what the bandwidth and the receiver add; the sources' statistics and
  // the 1-MHz median are in the CSV and JSON outputs.
  std::vector<Quantity> quantities = columns.quantities;
  // Quantities asked for by name are all shown; only the default list is shortened. The range test
  // relies on the order of the Quantity enumerators: one inserted between atmo_dl and manmade_su
  // would vanish from the default table.
  std::erase_if(quantities, [&](Quantity q) {
    if (columns.asked) return false;
    return q == Quantity::fam || (q >= Quantity::atmo_dl && q <= Quantity::manmade_su) ||
           q == Quantity::noise_dbw || q == Quantity::noise_p10_dbm || q == Quantity::noise_p90_dbm;
  });
  const bool names =
      std::any_of(records.begin(), records.end(), [](const Record& r) { return !r.name.empty(); });
  // Two sites are told apart by their position, named or not.
  const bool sites = std::any_of(records.begin(), records.end(), [&](const Record& r) {
    // front() is reached only from inside the search, so an empty list of records never calls it.
    return r.result.lat != records.front().result.lat || r.result.lon != records.front().result.lon;
  });
  const bool months = std::any_of(records.begin(), records.end(),
                                  [](const Record& r) { return r.result.month != 0; });
  const bool utcs = std::any_of(records.begin(), records.end(),
                                [](const Record& r) { return !std::isnan(r.result.utc); });
  const auto fixed = table_text;

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  if (names) header.emplace_back("name");
  header.insert(header.end(), columns.kept.begin(), columns.kept.end());
  if (sites) header.insert(header.end(), {"lat_deg", "lon_deg"});
  header.emplace_back("season");
  if (months) header.emplace_back("month");
  header.emplace_back("lmt_h");
  if (utcs) header.emplace_back("utc_h");
  header.emplace_back("freq_mhz");
  for (const Quantity q : quantities) header.push_back(csv_column(q, unit));
  // The header is row 0, so it takes part in the widths and is printed by the same loop as the
  // records.
  rows.push_back(header);
  for (const Record& record : records) {
    const Result& r = record.result;
    std::vector<std::string> row;
    // A terminal must not take a name's control bytes as commands.
    if (names) row.push_back(shown(record.name));
    // A record without kept cells gets blanks, so its row stays as long as the header.
    for (std::size_t k = 0; k < columns.kept.size(); ++k) {
      row.push_back(record.kept ? shown((*record.kept)[k]) : std::string());
    }
    if (sites) {
      // Positions are not rounded to fixed decimals, so two close sites remain distinct.
      row.push_back(real_text(r.lat));
      row.push_back(real_text(r.lon));
    }
    // Seasons count from 1 and the names from 0. A season of 0 would wrap to a huge index.
    row.emplace_back(SEASON_NAMES[static_cast<std::size_t>(r.season - 1)]);
    if (months) row.push_back(int_or_empty(r.month));
    row.push_back(fixed(r.lmt, 2));
    if (utcs) row.push_back(fixed(r.utc, 2));
    row.push_back(fixed(r.freq, 3));
    for (const Quantity q : quantities) row.push_back(table_cell(q, value(r, q)));
    rows.push_back(std::move(row));
  }
  // Each column as wide as its widest entry; the name on the left, numbers on the right.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  if (demo)
    out += "demo data base: the numbers show how the suite works, not the noise at a site\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      // The width is the maximum over this column, so the subtraction cannot go below zero.
      const std::string pad(widths[c] - cell.size(), ' ');
      // With a width of 6, the cell 3.000 gets one blank of padding, after the two that separate
      // columns.
      line += (c ? "  " : "") + ((names && c == 0) ? cell + pad : pad + cell);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace noisemodel
