// The requests of noisecalc's point command and its three outputs.
#include "calc.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <variant>

#include "append.hpp"
#include "csv.hpp"
#include "lists.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {

using noisemodel::Quantity;
using noisemodel::QuantityInfo;
using noisemodel::Result;
using noisemodel::Unit;

namespace {

// The options a request is made of, as the columns of a requests file name them.
const std::vector<std::string> REQUEST_OPTIONS = {
    "name",  "lat",  "lon",     "season",    "month",       "lmt",         "utc",
    "block", "freq", "manmade", "bandwidth", "receiver-nf", "antenna-loss"};

// The groups of which one option must be given: the period and the time.
const std::vector<std::string> PERIOD_OPTIONS = {"season", "month"};
const std::vector<std::string> TIME_OPTIONS = {"lmt", "utc", "block"};

const std::string* find(const OptionTexts& options, const std::string& name) {
  const auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

// The texts of one request, a fixed record by the place of each option in REQUEST_OPTIONS
// (null where an option is not given), so that a line of a requests file costs no map.
struct RequestTexts {
  std::array<const std::string*, 13> texts{};

  static std::size_t place(std::string_view name) {
    for (std::size_t i = 0; i < REQUEST_OPTIONS.size(); ++i) {
      if (REQUEST_OPTIONS[i] == name) return i;
    }
    return REQUEST_OPTIONS.size();
  }
  void set(std::string_view name, const std::string* text) {
    if (const std::size_t i = place(name); i < texts.size()) texts[i] = text;
  }
};

const std::string* find(const RequestTexts& request, const std::string& name) {
  const std::size_t i = RequestTexts::place(name);
  return i < request.texts.size() ? request.texts[i] : nullptr;
}

RequestTexts texts_of(const OptionTexts& options) {
  RequestTexts request;
  for (const auto& [name, text] : options) request.set(name, &text);
  return request;
}

// Words joined by ", " and a last " or ".
std::string either(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

// The options of a group as the command line gives them.
std::string command_line_options(const std::vector<std::string>& group) {
  std::vector<std::string> flags;
  for (const std::string& name : group) flags.push_back("--" + name);
  return either(flags);
}

// What the command line lacks: one option, or one of a group.
std::string missing_on_command_line(const std::vector<std::string>& group) {
  return group.size() == 1 ? "--" + group.front() + " is required"
                           : "one of " + command_line_options(group) + " is required";
}

// The one option of a group that is given.
std::string one_of(const RequestTexts& options, const std::vector<std::string>& group,
                   const Label& label, const Missing& missing) {
  std::vector<std::string> given;
  for (const std::string& name : group) {
    if (find(options, name)) given.push_back(name);
  }
  if (given.empty()) throw UsageError(missing(group));
  if (given.size() > 1) {
    throw UsageError(label(given[0]) + " and " + label(given[1]) + " exclude each other");
  }
  return given.front();
}

const std::string& required(const RequestTexts& options, const std::string& name,
                            const Missing& missing) {
  const std::string* text = find(options, name);
  if (!text) throw UsageError(missing({name}));
  return *text;
}

}  // namespace

namespace {

noisemodel::Options model_options_of(const RequestTexts& options, Unit unit, const Label& label) {
  noisemodel::Options model_options;
  model_options.unit = unit;
  if (const std::string* text = find(options, "bandwidth")) {
    model_options.bandwidth = bandwidth_value(*text, label("bandwidth"));
  }
  if (const std::string* text = find(options, "receiver-nf")) {
    model_options.receiver_nf =
        misuse_of([&] { return noisemodel::receiver_nf_of(*text, label("receiver-nf")); });
  }
  if (const std::string* text = find(options, "antenna-loss")) {
    model_options.antenna_loss =
        misuse_of([&] { return noisemodel::antenna_loss_of(*text, label("antenna-loss")); });
  }
  // The rules between the options are the API's; its argument names are the option names with
  // '_' for '-'.
  try {
    noisemodel::check_options(model_options, [&](std::string_view argument) {
      std::string option(argument);
      std::replace(option.begin(), option.end(), '_', '-');
      return label(option);
    });
  } catch (const noisemodel::ArgumentError& error) {
    throw UsageError(error.what());
  }
  return model_options;
}

// The records of one request's texts.
std::vector<Record> expand(const RequestTexts& options, Unit unit, const Label& label,
                           const Missing& missing_or_null, double max_records,
                           std::size_t records_before) {
  const Missing missing = missing_or_null ? missing_or_null : Missing(missing_on_command_line);
  const std::string name = find(options, "name") ? *find(options, "name") : std::string();
  // A reader of the API given the option's plain name; the label naming it in the message (a
  // line and column of a requests file) is made only for an error.
  const auto read = [&](const std::string& option, const std::string& text, auto reader) {
    try {
      return reader(text, option);
    } catch (const noisemodel::ArgumentError& error) {
      if (error.argument().empty()) throw UsageError(error.what());
      throw UsageError(label(option) + ": " + error.reason());
    } catch (const UsageError& error) {
      const std::string message = error.what();
      if (!message.starts_with(option + ":")) throw;
      throw UsageError(label(option) + message.substr(option.size()));
    }
  };
  const auto one = [&](const std::vector<REAL>& values, const std::string& option) {
    if (values.size() != 1) throw UsageError(label(option) + ": one value, not a list");
    return values.front();
  };
  const REAL lat = one(read("lat", required(options, "lat", missing),
                            [](const std::string& t, const std::string& o) {
                              return noisemodel::latitudes_of(t, o);
                            }),
                       "lat");
  const REAL lon = one(read("lon", required(options, "lon", missing),
                            [](const std::string& t, const std::string& o) {
                              return noisemodel::longitudes_of(t, o);
                            }),
                       "lon");

  const std::string period_option = one_of(options, PERIOD_OPTIONS, label, missing);
  const std::vector<noisemodel::Period> periods =
      read(period_option, *find(options, period_option),
           [&](const std::string& t, const std::string& o) {
             return period_option == "season" ? noisemodel::seasons_of(t, o)
                                              : noisemodel::months_of(t, o);
           });

  const std::string time_option = one_of(options, TIME_OPTIONS, label, missing);
  std::vector<noisemodel::Time> times;
  if (time_option == "block") {
    for (const INT block :
         read("block", *find(options, "block"), [](const std::string&t, const std::string&o) {
           return noisemodel::blocks_of(t, o);
         })) {
      times.push_back(noisemodel::Time::time_block(block));
    }
  } else {
    for (const REAL h : read(
             time_option, *find(options, time_option),
             [](const std::string&t, const std::string&o) { return noisemodel::hours_of(t, o); })) {
      times.push_back(time_option == "lmt" ? noisemodel::Time::local(h)
                                           : noisemodel::Time::universal(h));
    }
  }
  const std::vector<REAL> freqs = read(
      "freq", required(options, "freq", missing),
      [](const std::string& t, const std::string& o) { return noisemodel::frequencies_of(t, o); });
  const noisemodel::ManMade manmade =
      read("manmade", required(options, "manmade", missing),
           [](const std::string& t, const std::string& o) { return noisemodel::manmade_of(t, o); });

  const noisemodel::Options model_options = model_options_of(options, unit, label);

  const double count = static_cast<double>(periods.size()) * static_cast<double>(times.size()) *
                       static_cast<double>(freqs.size());
  if (count + static_cast<double>(records_before) > max_records) {
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.0f records (%zu x %zu x %zu)", count, periods.size(),
                  times.size(), freqs.size());
    std::string before;
    if (records_before > 0) before = " after " + std::to_string(records_before) + " before them";
    char cap[48];
    std::snprintf(cap, sizeof cap, "%.0f", max_records);
    throw UsageError(label(period_option) + ", " + label(time_option) + " and " + label("freq") +
                     " ask for " + figures + before + ", more than the cap of " + cap +
                     " (--max-records)");
  }
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(count));
  for (const noisemodel::Period& period : periods) {
    for (const noisemodel::Time& time : times) {
      for (const REAL freq : freqs) {
        Record record;
        record.name = name;
        record.request = {lat, lon, period, time, freq, manmade, model_options};
        records.push_back(std::move(record));
      }
    }
  }
  return records;
}

}  // namespace

noisemodel::Options options_of(const OptionTexts& options, Unit unit, const Label& label) {
  return model_options_of(texts_of(options), unit, label);
}

std::vector<Record> expand_requests(const OptionTexts& options, Unit unit, const Label& label,
                                    const Missing& missing, double max_records,
                                    std::size_t records_before) {
  return expand(texts_of(options), unit, label, missing, max_records, records_before);
}

namespace {

// A text that must be UTF-8, or a UsageError naming where it is.
void check_utf8(std::string_view text, const std::string& where) {
  if (noisemodel::utf8_error(text) != std::string_view::npos) {
    throw UsageError(where + ": '" + noisemodel::shown(text) + "' is not UTF-8 text");
  }
}

bool in(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::vector<Record> requests_from_csv(std::string_view text, std::string_view source,
                                      const OptionTexts& options, Unit unit, double max_records,
                                      const std::vector<std::string>& keep) {
  // The file's name as messages show it: a name's control bytes escaped.
  const std::string where = noisemodel::shown(source);
  const std::vector<CsvRecord> csv = parse_csv(text, where);
  if (csv.empty()) throw UsageError(where + ": no header line");
  // The header: option names and kept columns, each once.
  std::vector<std::string> columns;
  std::vector<bool> kept_column;
  for (std::size_t c = 0; c < csv.front().fields.size(); ++c) {
    const std::string& field = csv.front().fields[c];
    check_utf8(field, where + " line 1, column " + std::to_string(c + 1));
    std::string column = field;
    std::replace(column.begin(), column.end(), '_', '-');
    const bool kept = in(keep, field);
    if (!kept && !in(REQUEST_OPTIONS, column)) {
      std::string names;
      for (const std::string& n : REQUEST_OPTIONS) names += (names.empty() ? "" : ", ") + n;
      throw UsageError(where + " line 1: column '" + noisemodel::shown(field) +
                       "' is not a request option (" + names + "); --keep " +
                       noisemodel::shown(field) + " carries it into the output");
    }
    if (kept) column = field;
    if (in(columns, column)) {
      throw UsageError(where + " line 1: column " + noisemodel::shown(column) + " appears twice");
    }
    if (!kept) {
      // A column and an option of the command line that gives or excludes the same.
      const auto group = in(PERIOD_OPTIONS, column) ? PERIOD_OPTIONS
                         : in(TIME_OPTIONS, column) ? TIME_OPTIONS
                                                    : std::vector<std::string>{column};
      for (const std::string& n : group) {
        if (find(options, n)) {
          throw UsageError(where + ": column " + column + " and --" + n +
                           (n == column ? " both give " + column : " exclude each other") +
                           "; give one");
        }
      }
    }
    columns.push_back(column);
    kept_column.push_back(kept);
  }
  for (const std::string& name : keep) {
    if (!in(columns, name)) {
      throw UsageError("--keep: " + noisemodel::shown(name) + " is no column of " + where);
    }
  }

  // One line's records, appended to out after the records_before of the file.
  const RequestTexts command_line = texts_of(options);
  const auto expand_row = [&](std::size_t r, RequestTexts& request, std::vector<Record>& out,
                              std::size_t records_before) {
    const CsvRecord& row = csv[r];
    // An empty line holds no request.
    if (row.fields.size() == 1 && row.fields.front().empty()) return;
    const auto at_line = [&] { return where + " line " + std::to_string(row.line); };
    if (row.fields.size() != columns.size()) {
      throw UsageError(at_line() + ": " + std::to_string(row.fields.size()) +
                       " fields, the header " + std::to_string(columns.size()));
    }
    // The options of the command line, and the cells of the line.
    request = command_line;
    std::shared_ptr<std::vector<std::string>> kept_cells;
    if (!keep.empty()) kept_cells = std::make_shared<std::vector<std::string>>(keep.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& cell = row.fields[c];
      if (noisemodel::utf8_error(cell) != std::string_view::npos) {
        check_utf8(cell, at_line() + ", column " + columns[c]);
      }
      if (kept_column[c]) {
        const auto k = std::find(keep.begin(), keep.end(), columns[c]) - keep.begin();
        (*kept_cells)[static_cast<std::size_t>(k)] = cell;
        continue;
      }
      if (cell.empty()) {
        if (columns[c] == "name") continue;
        throw UsageError(at_line() + ", column " + columns[c] + ": empty");
      }
      request.set(columns[c], &cell);
    }
    const Label label = [&](const std::string& n) {
      return in(columns, n) ? at_line() + ", column " + n : "--" + n;
    };
    // An option neither the file nor the command line gives.
    const Missing missing = [&](const std::vector<std::string>& group) {
      return at_line() + ": no column " + either(group) + ", and " +
             (group.size() == 1 ? "no " : "none of ") + command_line_options(group) + " given";
    };
    const std::size_t first = out.size();
    for (Record& record : expand(request, unit, label, missing, max_records, records_before)) {
      out.push_back(std::move(record));
    }
    for (std::size_t i = first; i < out.size(); ++i) out[i].kept = kept_cells;
  };

  // The lines in runs on the worker threads, their records joined in the order of the lines.
  // The first error in the order of the lines is the one reported; a run of the whole file
  // past the cap is read again line by line, so that the line that passes it is named.
  constexpr std::size_t LINES_PER_RUN = 256;
  const std::size_t lines = csv.size() - 1;
  const std::size_t runs = (lines + LINES_PER_RUN - 1) / LINES_PER_RUN;
  struct Run {
    std::vector<Record> records;
    std::exception_ptr error;
  };
  std::vector<Run> parts(runs);
  std::atomic<double> made{0.0};
  std::atomic<bool> over_cap{false};
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t k) {
    RequestTexts scratch;
    try {
      const std::size_t end = std::min(csv.size(), 1 + (k + 1) * LINES_PER_RUN);
      for (std::size_t r = 1 + k * LINES_PER_RUN; r < end && !over_cap; ++r) {
        const std::size_t before = parts[k].records.size();
        expand_row(r, scratch, parts[k].records, 0);
        const double count = static_cast<double>(parts[k].records.size() - before);
        if (made.fetch_add(count) + count > max_records) over_cap = true;
      }
    } catch (...) {
      parts[k].error = std::current_exception();
    }
  });
  std::vector<Record> records;
  if (over_cap) {
    parts.clear();
    RequestTexts scratch;
    for (std::size_t r = 1; r < csv.size(); ++r) expand_row(r, scratch, records, records.size());
  } else {
    for (Run& part : parts) {
      if (part.error) std::rethrow_exception(part.error);
    }
    records.reserve(static_cast<std::size_t>(made.load()));
    for (Run& part : parts) {
      std::move(part.records.begin(), part.records.end(), std::back_inserter(records));
      std::vector<Record>().swap(part.records);
    }
  }
  if (records.empty()) throw UsageError(where + ": no requests after the header");
  return records;
}

// ---------------------------------------------------------------------------------------------
// Outputs.

namespace {

// The quantities the records carry: every quantity, those of the bandwidth when a record has a
// bandwidth, those of the receiver when one has a receiver noise figure.
std::vector<Quantity> quantities_of(const std::vector<Record>& records) {
  const bool bandwidth = std::any_of(records.begin(), records.end(), [](const Record& r) {
    return r.request.options.bandwidth.has_value();
  });
  const bool receiver = std::any_of(records.begin(), records.end(), [](const Record& r) {
    return r.request.options.receiver_nf.has_value();
  });
  std::vector<Quantity> quantities;
  for (const QuantityInfo& entry : noisemodel::QUANTITIES) {
    if ((entry.needs_bandwidth && !bandwidth) || (entry.needs_receiver && !receiver)) continue;
    quantities.push_back(entry.quantity);
  }
  return quantities;
}

bool any_bandwidth(const std::vector<Record>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const Record& r) { return r.request.options.bandwidth.has_value(); });
}

std::string int_or_empty(INT v) {
  return v == 0 ? std::string() : std::to_string(v);
}

// The request columns of a record, as CSV writes them.
struct RequestColumn {
  const char* csv;   // CSV header
  const char* json;  // JSON key
};
constexpr RequestColumn REQUEST_COLUMNS[] = {
    {"name", "name"},     {"lat_deg", "lat"},     {"lon_deg", "lon"}, {"season", "season"},
    {"month", "month"},   {"lmt_h", "lmt"},       {"utc_h", "utc"},   {"block", "block"},
    {"freq_mhz", "freq"}, {"manmade", "manmade"},
};

std::string json_string(std::string_view text) {
  std::string out = "\"";
  // JSON is UTF-8: a byte that is not (a path as the system gave it) becomes U+FFFD.
  for (std::size_t bad; (bad = noisemodel::utf8_error(text)) != std::string_view::npos;) {
    out += json_string(text.substr(0, bad)).substr(1);
    out.pop_back();
    out += "\\ufffd";
    text.remove_prefix(bad + 1);
  }
  for (const char c : text) {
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

}  // namespace

Columns columns_of(const std::vector<Record>& records, const std::vector<std::string>& kept,
                   const std::optional<std::vector<Quantity>>& asked) {
  Columns columns;
  columns.kept = kept;
  columns.bandwidth = any_bandwidth(records);
  const std::vector<Quantity> carried = quantities_of(records);
  if (!asked) {
    columns.quantities = carried;
    return columns;
  }
  for (const Quantity q : *asked) {
    if (std::find(carried.begin(), carried.end(), q) == carried.end()) {
      throw UsageError("--quantity: " + std::string(noisemodel::info(q).name) + " needs " +
                       (noisemodel::info(q).needs_bandwidth ? "--bandwidth" : "--receiver-nf"));
    }
  }
  columns.quantities = *asked;
  columns.asked = true;
  return columns;
}

bool is_output_column(std::string_view name) {
  for (const RequestColumn& column : REQUEST_COLUMNS) {
    if (name == column.csv || name == column.json) return true;
  }
  if (name == "bandwidth" || name == "bandwidth_hz" || name == "manmade_setting") return true;
  for (const QuantityInfo& entry : noisemodel::QUANTITIES) {
    if (name == entry.name || name == noisemodel::csv_column(entry.quantity, Unit::dbw) ||
        name == noisemodel::csv_column(entry.quantity, Unit::fa)) {
      return true;
    }
  }
  return false;
}

namespace {

// A REAL as CSV and JSON write it: nothing for NaN in CSV, null in JSON.
void append_csv_real(std::string& out, REAL v) {
  if (!std::isnan(v)) append_real(out, v);
}
void append_json_real(std::string& out, REAL v) {
  if (std::isnan(v)) {
    out += "null";
  } else {
    append_real(out, v);
  }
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

std::string csv_head(const Columns& columns, Unit unit) {
  std::vector<std::string> header;
  for (const RequestColumn& column : REQUEST_COLUMNS) header.emplace_back(column.csv);
  header.insert(header.begin() + 1, columns.kept.begin(), columns.kept.end());
  if (columns.bandwidth) header.emplace_back("bandwidth_hz");
  for (const Quantity q : columns.quantities) header.push_back(noisemodel::csv_column(q, unit));
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i) out += ',';
    out += csv_field(header[i]);
  }
  return out + "\r\n";
}

void csv_rows(std::span<const Record> records, const Columns& columns, std::string& out) {
  for (const Record& record : records) {
    const Result& r = record.result;
    // The columns of REQUEST_COLUMNS, the kept cells after name.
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
    if (r.month) append_int(out, r.month);
    out += ',';
    append_real(out, r.lmt);
    out += ',';
    append_csv_real(out, r.utc);
    out += ',';
    if (r.block) append_int(out, r.block);
    out += ',';
    append_real(out, r.freq);
    out += ',';
    out += csv_field(noisemodel::manmade_text(record.request.manmade));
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

std::string csv_output(const std::vector<Record>& records, const Columns& columns, Unit unit) {
  std::string out = csv_head(columns, unit);
  csv_rows(records, columns, out);
  return out;
}

std::string json_head(const Columns& columns, Unit unit, const OptionTexts& request,
                      const std::vector<noisemodel::Attribute>& provenance) {
  std::string out = "{\n  \"request\": {";
  bool first = true;
  for (const auto& [name, text] : request) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(name) + ": " + json_string(text);
    first = false;
  }
  out += "\n  },\n  \"provenance\": {";
  first = true;
  for (const noisemodel::Attribute& attribute : provenance) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(attribute.name) + ": ";
    if (const auto* text = std::get_if<std::string>(&attribute.value)) {
      out += json_string(*text);
    } else {
      out += std::to_string(std::get<std::int64_t>(attribute.value));
    }
    first = false;
  }
  out += "\n  },\n  \"units\": {";
  first = true;
  for (const Quantity q : columns.quantities) {
    out += std::string(first ? "" : ",") + "\n    " + json_string(noisemodel::info(q).name) + ": " +
           json_string(noisemodel::unit_of(q, unit));
    first = false;
  }
  out += "\n  },\n  \"records\": [";
  return out;
}

void json_rows(std::span<const Record> records, const Columns& columns, bool first,
               std::string& out) {
  for (const Record& record : records) {
    const Result& r = record.result;
    out += first ? "\n    {" : ",\n    {";
    first = false;
    out += "\"name\": ";
    out += json_string(record.name);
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
    out += json_string(noisemodel::manmade_text(record.request.manmade));
    out += ", \"bandwidth\": ";
    append_json_real(out, r.bandwidth);
    for (const Quantity q : columns.quantities) {
      out += ", \"";
      out += noisemodel::info(q).name;
      out += "\": ";
      append_json_real(out, value(r, q));
    }
    out += "}";
  }
}

std::string json_tail() {
  return "\n  ]\n}\n";
}

std::string json_output(const std::vector<Record>& records, const Columns& columns, Unit unit,
                        const OptionTexts& request,
                        const std::vector<noisemodel::Attribute>& provenance) {
  std::string out = json_head(columns, unit, request, provenance);
  json_rows(records, columns, true, out);
  return out + json_tail();
}

std::string s_meter_text(REAL s) {
  char text[32];
  if (s > 9.0F) {
    // Above S9 the reading is S9 and the decibels above it: 6 dB per S unit.
    std::snprintf(text, sizeof text, "S9+%.0f", (static_cast<double>(s) - 9.0) * 6.0);
  } else {
    std::snprintf(text, sizeof text, "S%.2f", static_cast<double>(s));
  }
  return text;
}

std::string table_output(const std::vector<Record>& records, const Columns& columns, Unit unit,
                         bool demo) {
  // The table keeps to a terminal's width: the medians and the overall statistics, as a
  // listing shows them, and what the bandwidth and the receiver add; the sources' statistics and
  // the 1-MHz median are in the CSV and JSON outputs.
  std::vector<Quantity> quantities = columns.quantities;
  std::erase_if(quantities, [&](Quantity q) {
    if (columns.asked) return false;
    return q == Quantity::fam || (q >= Quantity::atmo_dl && q <= Quantity::manmade_su) ||
           q == Quantity::noise_dbw || q == Quantity::noise_p10_dbm || q == Quantity::noise_p90_dbm;
  });
  const bool names =
      std::any_of(records.begin(), records.end(), [](const Record& r) { return !r.name.empty(); });
  // Two sites are told apart by their position, named or not.
  const bool sites = std::any_of(records.begin(), records.end(), [&](const Record& r) {
    return r.result.lat != records.front().result.lat || r.result.lon != records.front().result.lon;
  });
  const bool months = std::any_of(records.begin(), records.end(),
                                  [](const Record& r) { return r.result.month != 0; });
  const bool utcs = std::any_of(records.begin(), records.end(),
                                [](const Record& r) { return !std::isnan(r.result.utc); });
  const auto fixed = [](REAL v, int decimals) {
    if (std::isnan(v)) return std::string("-");
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
    return std::string(text);
  };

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
  for (const Quantity q : quantities) header.push_back(noisemodel::csv_column(q, unit));
  rows.push_back(header);
  for (const Record& record : records) {
    const Result& r = record.result;
    std::vector<std::string> row;
    // A terminal must not take a name's control bytes as commands.
    if (names) row.push_back(noisemodel::shown(record.name));
    for (std::size_t k = 0; k < columns.kept.size(); ++k) {
      row.push_back(record.kept ? noisemodel::shown((*record.kept)[k]) : std::string());
    }
    if (sites) {
      row.push_back(noisemodel::real_text(r.lat));
      row.push_back(noisemodel::real_text(r.lon));
    }
    row.emplace_back(noisemodel::SEASON_NAMES[static_cast<std::size_t>(r.season - 1)]);
    if (months) row.push_back(int_or_empty(r.month));
    row.push_back(fixed(r.lmt, 2));
    if (utcs) row.push_back(fixed(r.utc, 2));
    row.push_back(fixed(r.freq, 3));
    for (const Quantity q : quantities) {
      const REAL v = value(r, q);
      switch (q) {
        case Quantity::s_meter:
          row.push_back(std::isnan(v) ? std::string("-") : s_meter_text(v));
          break;
        case Quantity::noise_uv:
          row.push_back(fixed(v, 3));
          break;
        case Quantity::external_share:
        case Quantity::system_nf_db:
          row.push_back(fixed(v, 3));
          break;
        case Quantity::noise_dbw:
        case Quantity::noise_dbm:
        case Quantity::noise_p10_dbm:
        case Quantity::noise_p90_dbm:
        case Quantity::field_dbuvm:
          row.push_back(fixed(v, 2));
          break;
        default:
          row.push_back(fixed(v, 1));
      }
    }
    rows.push_back(std::move(row));
  }
  // Each column as wide as its widest entry; the name on the left, numbers on the right.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  // Numbers of the demo data base are no figures of the real noise: the heading says so.
  std::string out = demo ? "From the demo data base (made-up coefficients, not the noise of a "
                           "real site):\n"
                         : "";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      const std::string pad(widths[c] - cell.size(), ' ');
      line += (c ? "  " : "") + ((names && c == 0) ? cell + pad : pad + cell);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace noisecalc
