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

#include "csv.hpp"
#include "noisemodel/text.hpp"
#include "usage.hpp"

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

}  // namespace

namespace {

// The API's option lookup over one request's texts.
noisemodel::OptionText lookup(const RequestTexts& options) {
  return [&options](std::string_view name) { return find(options, std::string(name)); };
}

// The records of one request's texts: the request builder's expansion under the command's
// rules.
std::vector<noisemodel::PointRecord> expand(const RequestTexts& options, Unit unit,
                                            const Label& label, const Missing& missing,
                                            double max_records, std::size_t records_before,
                                            const Asked& asked) {
  const noisemodel::PointRules rules =
      point_rules(label, missing, max_records, records_before, unit, asked);
  return misuse_of([&] { return noisemodel::point_records(lookup(options), rules); });
}

}  // namespace

noisemodel::OptionText option_text(const OptionTexts& options) {
  return [&options](std::string_view name) { return find(options, std::string(name)); };
}

noisemodel::PointRules point_rules(const Label& label, const Missing& missing, double max_records,
                                   std::size_t records_before, Unit unit, const Asked& asked) {
  noisemodel::PointRules rules;
  rules.names = [label](std::string_view option) { return label(std::string(option)); };
  if (missing) {
    rules.missing = [missing](const std::vector<std::string>& group) {
      throw UsageError(missing(group));
    };
  }
  rules.too_many = [label, max_records, records_before](
                       double count, const std::string& period_option, std::size_t periods,
                       const std::string& time_option, std::size_t times, std::size_t freqs) {
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.0f records (%zu x %zu x %zu)", count, periods, times,
                  freqs);
    std::string before;
    if (records_before > 0) before = " after " + std::to_string(records_before) + " before them";
    char cap[48];
    std::snprintf(cap, sizeof cap, "%.0f", max_records);
    throw UsageError(label(period_option) + ", " + label(time_option) + " and " + label("freq") +
                     " ask for " + figures + before + ", more than the cap of " + cap +
                     " (--max-records)");
  };
  rules.max_records = max_records;
  rules.records_before = records_before;
  rules.unit = unit;
  rules.asked = asked;
  return rules;
}

namespace {

// A text that must be UTF-8 without control characters (the outputs carry it), or a UsageError
// naming where it is.
void check_utf8(std::string_view text, const std::string& where) {
  if (noisemodel::utf8_error(text) != std::string_view::npos) {
    throw UsageError(where + ": '" + noisemodel::shown(text) + "' is not UTF-8 text");
  }
  if (const std::size_t at = noisemodel::control_character(text); at != std::string_view::npos) {
    throw UsageError(where + ": '" + noisemodel::shown(text) +
                     "' holds a control character (byte " + std::to_string(at + 1) + ")");
  }
}

bool in(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::vector<noisemodel::PointRecord> requests_from_csv(
    std::string_view text, std::string_view source, const OptionTexts& options, Unit unit,
    double max_records, const std::vector<std::string>& keep, const Asked& asked) {
  // The file's name as messages show it: its control bytes escaped.
  const std::string where = noisemodel::shown_path(source);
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
  const auto expand_row = [&](std::size_t r, RequestTexts& request,
                              std::vector<noisemodel::PointRecord>& out,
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
      if (noisemodel::utf8_error(cell) != std::string_view::npos ||
          noisemodel::control_character(cell) != std::string_view::npos) {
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
    for (noisemodel::PointRecord& record :
         expand(request, unit, label, missing, max_records, records_before, asked)) {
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
    std::vector<noisemodel::PointRecord> records;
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
  std::vector<noisemodel::PointRecord> records;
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
      std::vector<noisemodel::PointRecord>().swap(part.records);
    }
  }
  if (records.empty()) throw UsageError(where + ": no requests after the header");
  return records;
}

// ---------------------------------------------------------------------------------------------
// Outputs: the API's writers, with the command's option names.

noisemodel::PointColumns columns_of(const std::vector<noisemodel::PointRecord>& records,
                                    const std::vector<std::string>& kept,
                                    const std::optional<std::vector<Quantity>>& asked) {
  return misuse_of([&] {
    return noisemodel::point_columns(records, kept, asked, [](std::string_view argument) {
      std::string option(argument);
      std::replace(option.begin(), option.end(), '_', '-');
      return "--" + option;
    });
  });
}

}  // namespace noisecalc
