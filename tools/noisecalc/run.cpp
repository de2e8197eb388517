// The command line of noisecalc: its options, the point and the grid command, the exit
// statuses, and the writing of the output (the standard output, or a file written whole).
#include <tbb/parallel_for.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "atomic_file.hpp"
#include "calc.hpp"
#include "command_line.hpp"
#include "grid_output.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/text.hpp"
#include "output.hpp"
#include "survey.hpp"
#include "xlsx_output.hpp"

namespace noisecalc {
namespace {

// The footer of both commands' help. The numbers in it have to agree with DONE, FAILED and MISUSE,
// which run() returns.
const char* const STATUSES =
    "Exit status: 0 done, 1 a data base or output problem, 2 misuse (an option missing, out of "
    "range or in conflict).";

// The options of a command as the user gave them, by name without the dashes.
class Given {
 public:
  // An option taking a value; key names it in OptionTexts.
  CLI::Option* add(CLI::App& app, const std::string& flags, const std::string& key,
                   const std::string& help) {
    // An option given twice is the command's own misuse, named by given().
    CLI::Option* option = app.add_option(flags, texts_[key], help)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    options_.emplace_back(key, option);
    return option;
  }
  // The options that were given, with their texts.
  OptionTexts given() const {
    OptionTexts result;
    for (const auto& [key, option] : options_) {
      if (option->count() > 1) {
        throw UsageError(option->get_name() + ": is given " + std::to_string(option->count()) +
                         " times; give it once (a list is one value: 2,6,10)");
      }
      if (option->count() > 0) result[key] = texts_.at(key);
    }
    return result;
  }

 private:
  // The parser writes each value into this map through a reference taken in add(). Map nodes do
  // not move when later keys are added, so those references stay good; a vector or a hash map with
  // open addressing would break them. The object must also outlive the parse and must not be
  // replaced by a copy, since the parser would go on writing into the first one.
  std::map<std::string, std::string> texts_;
  std::vector<std::pair<std::string, CLI::Option*>> options_;
};

// The options of the man-made setting, the unit, the bandwidth and the receiver, which both
// commands take.
void add_model_options(CLI::App& app, Given& given) {
  // The texts are kept as typed here. Reading them as numbers or words is left to the command, so
  // that a bad value is reported in the command's words rather than the parser's.
  given.add(app, "--manmade", "manmade",
            "man-made noise: business, residential, rural, quiet, or a power in dBW at 3 MHz "
            "(-5 or below, e.g. -136); needed only by quantities of the man-made or the overall "
            "noise");
  given.add(app, "--unit", "unit",
            "medians in dbw (dBW in 1 Hz, the default) or fa (dB above kT0b)");
  given.add(app, "--bandwidth", "bandwidth",
            "receiver bandwidth in Hz: adds Vd and the receiver view of the noise");
  given.add(app, "--receiver-nf", "receiver-nf",
            "receiver noise figure in dB: adds the operating noise figure");
  given.add(app, "--antenna-loss", "antenna-loss",
            "loss between antenna and receiver in dB (with --receiver-nf; default 0)");
}

// The options of the grid command.
void add_grid_options(CLI::App& command, Given& grid) {
  grid.add(command, "--db", "db", "the data base folder (default: the current folder)");
  grid.add(command, "--lat", "lat", "latitude axis first:last:step in degrees, e.g. -90:90:1");
  grid.add(command, "--lon", "lon",
           "longitude axis first:last:step in degrees, west negative, e.g. -180:180:1");
  grid.add(command, "--season", "season",
           "winter, spring, summer, autumn (where each point is) or all: one map each");
  grid.add(command, "--month", "month",
           "calendar months 1 to 12 (one instant for the world): one map each");
  grid.add(command, "--lmt", "lmt",
           "local mean times in hours at every point (a list H): one map each");
  grid.add(command, "--utc", "utc",
           "universal times in hours (the local time follows the longitude; a list H): one "
           "map each");
  grid.add(command, "--block", "block",
           "time blocks 1 to 6 or all, each its centre hour (a list): one map each");
  grid.add(command, "--freq", "freq",
           "frequencies in MHz, 0.01 to 30 (a list F): one map each; not needed when "
           "only fam is asked");
  std::string names;
  for (const noisemodel::QuantityInfo& entry : noisemodel::QUANTITIES) {
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  grid.add(command, "--quantity", "quantity",
           "quantity names, separated by commas (default: " +
               std::string(noisemodel::request_default("noisecalc grid", "quantity")->words) +
               "): " + names);
  add_model_options(command, grid);
  grid.add(command, "--threads", "threads", "threads to use (default 0: all cores)");
  grid.add(command, "--format", "format",
           "csv (the default), netcdf, geotiff (one map) or xlsx; without it, the extension of "
           "-o (.csv, .nc, .tif, .xlsx)");
  grid.add(command, "-o,--output", "output",
           "the output file, written whole; - or none: the standard output (CSV only; netCDF "
           "needs a file)");
  grid.add(command, "--max-values", "max-values",
           "the most values a grid may ask for, points x quantities x maps (default 500 "
           "million)");
  grid.add(command, "--max-bytes", "max-bytes",
           "the most bytes of CSV text a grid may ask for, estimated at 16 bytes a field "
           "(default 20e9)");
}

// True when a word of the command line may name the subcommand, as the parser matches one. The
// options of a subcommand that no word names are not set up: the parser never reads them, and
// setting them up is much of the start of a run.
bool named(const CLI::App& command, int argc, const char* const* argv) {
  return std::any_of(argv + 1, argv + argc,
                     [&](const char* word) { return command.check_name(word); });
}

// The words of a command line that no option of the command took: an unknown option, or a
// value after an option that takes one.
void check_extras(const CLI::App& command, const std::string& name) {
  const std::vector<std::string> extras = command.remaining();
  if (extras.empty()) return;
  for (const std::string& word : extras) {
    if (word.size() > 1 && word.front() == '-') {
      throw UsageError(noisemodel::shown(word.substr(0, word.find('='))) +
                       ": is not an option of " + name);
    }
  }
  throw UsageError(noisemodel::shown(extras.front()) + ": is no option of " + name +
                   " nor the value of one (each option takes one value; a list is one value: "
                   "2,6,10)");
}

Label dashed() {
  return [](const std::string& name) { return "--" + name; };
}

noisemodel::Unit unit_of(const OptionTexts& options) {
  const auto it = options.find("unit");
  if (it == options.end()) return noisemodel::Unit::dbw;
  return misuse_of([&] { return noisemodel::unit_of_text(it->second, "--unit"); });
}

// The formats of a command and the extension of the output that names each.
struct Format {
  const char* name;
  const char* extension;
};
constexpr Format FORMATS[] = {{"table", ".txt"},    {"csv", ".csv"},   {"json", ".json"},
                              {"jsonl", ".jsonl"},  {"netcdf", ".nc"}, {"geotiff", ".tif"},
                              {"geotiff", ".tiff"}, {"xlsx", ".xlsx"}};

// The -o path, or nullopt for the standard output (no -o, or -o -).
std::optional<std::string> output_path(const OptionTexts& options) {
  const auto it = options.find("output");
  if (it == options.end() || it->second == "-") return std::nullopt;
  return it->second;
}

// Refuses an -o that would write over a file the run reads: a file of the data base or the
// requests file (the same file once links are followed).
void refuse_an_input_as_output(const OptionTexts& options, const noisemodel::Database& database) {
  const std::optional<std::string> path = output_path(options);
  if (!path) return;
  std::vector<std::filesystem::path> inputs;
  std::vector<std::string> roles;
  for (const noisemodel::FileRecord& file : database.files()) {
    inputs.push_back(file.path);
    roles.push_back("the data base file " + file.name);
  }
  for (const char* file : {"requests", "measurements"}) {
    if (const auto it = options.find(file); it != options.end()) {
      inputs.emplace_back(it->second);
      roles.emplace_back(std::string("the ") + file + " file");
    }
  }
  if (const std::filesystem::path* input = noisetools::input_at(*path, inputs)) {
    const auto role = roles[static_cast<std::size_t>(input - inputs.data())];
    throw OutputError(noisetools::write_failure(*path, "it is " + role + ", which this run reads"));
  }
}

// The format of the output: --format, or the extension of -o, or the command's default; a
// format the command does not write, an extension that names none without --format, and a
// --format that the extension contradicts are misuse. netCDF, GeoTIFF and xlsx need a file.
std::string format_of(const OptionTexts& options, std::initializer_list<const char*> formats,
                      const char* otherwise) {
  std::string names;
  for (const char* f : formats) names += std::string(names.empty() ? "" : ", ") + f;
  const auto takes = [&](const std::string& f) {
    return std::any_of(formats.begin(), formats.end(), [&](const char* g) { return f == g; });
  };
  std::optional<std::string> given;
  if (const auto it = options.find("format"); it != options.end()) {
    std::string f = it->second;
    std::transform(f.begin(), f.end(), f.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!takes(f)) {
      throw UsageError("--format: '" + noisemodel::shown(it->second) + "' is not " + names);
    }
    given = f;
  }
  const std::optional<std::string> path = output_path(options);
  std::optional<std::string> implied;
  if (path) {
    std::string extension = std::filesystem::path(*path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Format& f : FORMATS) {
      if (extension == f.extension) implied = f.name;
    }
    const std::string o = "-o " + noisemodel::shown_path(*path);
    if (implied && !takes(*implied)) {
      if (!given) {
        throw UsageError(o + ": " + extension + " is " + *implied +
                         ", which this command does not write (" + names + ")");
      }
      implied.reset();
    }
    if (given && implied && *given != *implied) {
      throw UsageError("--format: " + *given + " and " + o + " (" + *implied + ") conflict");
    }
    if (!given && !implied && !extension.empty()) {
      throw UsageError(o + ": the extension " + noisemodel::shown(extension) +
                       " names no format; give --format (" + names + ")");
    }
  }
  const std::string format = given ? *given : implied ? *implied : otherwise;
  if (format == "netcdf" && !path) {
    throw UsageError("--format: netCDF output needs a file: give -o FILE.nc");
  }
  if (format == "geotiff" && !path) {
    throw UsageError("--format: GeoTIFF output needs a file: give -o FILE.tif");
  }
  if (format == "xlsx" && !path) {
    throw UsageError("--format: xlsx output needs a file: give -o FILE.xlsx");
  }
  return format;
}

// The most bytes of a requests file: a device or a pipe without end is refused, not read until
// memory runs out.
constexpr std::size_t MAX_REQUESTS_BYTES = std::size_t{256} << 20;

std::string read_requests(const std::string& path, const std::string& option = "--requests") {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(option + ": " + noisemodel::shown_path(path) + " cannot be opened");
  std::string text;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_REQUESTS_BYTES) {
      throw UsageError(option + ": " + noisemodel::shown_path(path) + " holds more than " +
                       std::to_string(MAX_REQUESTS_BYTES >> 20) + " MiB");
    }
  }
  if (in.bad()) throw UsageError(option + ": " + noisemodel::shown_path(path) + " cannot be read");
  return text;
}

// The data base of --db (the current folder by default); one that cannot be opened is a
// DatabaseError that says how to give one and where the demo data base is.
noisemodel::Database open_database(const OptionTexts& options) {
  const auto it = options.find("db");
  try {
    return noisemodel::Database::open(it == options.end() ? std::filesystem::path(".")
                                                          : std::filesystem::path(it->second));
  } catch (const noisemodel::DatabaseError& error) {
    throw noisemodel::DatabaseError(std::string(error.what()) + "; " +
                                    noisemodel::database_hint(noisetools::demo_folder()));
  }
}

// A cap given as an option: a whole number of 1 or more, or the default.
double cap_of(const OptionTexts& options, const std::string& name, double otherwise) {
  const auto it = options.find(name);
  if (it == options.end()) return otherwise;
  const std::string& text = it->second;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number is read as a double, so "2e6" is taken as 2000000. Refused are "10k" (text left
  // over), "+5" (from_chars takes no plus sign), "1.5" (not whole), "nan" (the negated comparison
  // is true for it) and "inf" (above 1e18). A plain value < 1.0 test would let NaN on to the next
  // tests.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 1.0) ||
      value != std::floor(value) || value > 1e18) {
    throw UsageError("--" + name + ": '" + noisemodel::shown(text) +
                     "' is not a whole number of 1 or more");
  }
  return value;
}

// The most rows of a table, which is for reading.
constexpr std::size_t MAX_TABLE_ROWS = 100000;

// Refuses a table of more rows than a table shows.
void check_table_rows(std::size_t rows) {
  if (rows > MAX_TABLE_ROWS) {
    throw UsageError("a table shows at most " + std::to_string(MAX_TABLE_ROWS) + " rows, and " +
                     std::to_string(rows) +
                     " records are asked; write them as --format csv or json");
  }
}

// The names of a comma list, each once.
std::vector<std::string> names_of(const std::string& text, const std::string& option) {
  std::vector<std::string> names;
  std::string_view rest = text;
  // One name is taken per turn; without a further comma, substr() runs to the end and the loop
  // returns. "a,b" gives a and b, while "a,", "a,,b" and an empty text are refused for the empty
  // name. Spaces are kept: "a, b" holds the name " b".
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string name(rest.substr(0, comma));
    if (name.empty()) {
      throw UsageError(option + ": '" + noisemodel::shown(text) + "' holds an empty name");
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      throw UsageError(option + ": " + noisemodel::shown(name) + " is named twice");
    }
    names.push_back(name);
    if (comma == std::string_view::npos) return names;
    rest.remove_prefix(comma + 1);
  }
}

// The data base, and the one-line note on the standard error when it is the demo data base.
noisemodel::Database open_noted(const OptionTexts& options, std::ostream& err, bool& demo) {
  noisemodel::Database database = open_database(options);
  demo = noisemodel::is_demo(database);
  if (demo) err << "noisecalc: " << noisemodel::demo_note(database.folder()) << '\n';
  return database;
}

std::string count_text(double n) {
  char text[48];
  // Whole digits up to 1e15, a range in which a double holds whole numbers exactly: 500e6 is shown
  // as 500000000. Larger counts are shortened, as 2.5e16 to 2.5e+16, which also keeps the text
  // well inside the buffer.
  std::snprintf(text, sizeof text, n < 1e15 ? "%.0f" : "%.3g", n);
  return text;
}

// Refuses, before anything is computed, an xlsx output of more rows than a sheet holds.
void refuse_more_rows_than_a_sheet(double rows) {
  if (rows > static_cast<double>(XLSX_MAX_ROWS)) {
    throw UsageError("--format xlsx: the output has " + count_text(rows) + " rows, more than the " +
                     std::to_string(XLSX_MAX_ROWS) +
                     " data rows of a sheet; write it as --format csv");
  }
}

// The request sheet of a workbook: the file's attributes, then the provenance.
std::vector<noisemodel::Attribute> workbook_attributes(const noisemodel::Database& database,
                                                       std::string_view request,
                                                       std::string_view history) {
  std::vector<noisemodel::Attribute> attributes;
  for (const auto& [name, text] : noisemodel::file_attributes()) {
    attributes.push_back({name, text});
  }
  for (noisemodel::Attribute& a : noisemodel::provenance(database, request, history)) {
    attributes.push_back(std::move(a));
  }
  return attributes;
}

void run_point(const OptionTexts& options, const std::string& history, std::ostream& out,
               std::ostream& err) {
  const noisemodel::Unit unit = unit_of(options);
  const std::string format = format_of(options, {"table", "csv", "json", "jsonl", "xlsx"}, "table");
  const double max_records = cap_of(options, "max-records", DEFAULT_MAX_RECORDS);
  if (const auto it = options.find("name");
      it != options.end() && noisemodel::utf8_error(it->second) != std::string_view::npos) {
    throw UsageError("--name: '" + noisemodel::shown(it->second) + "' is not UTF-8 text");
  }
  std::optional<std::vector<noisemodel::Quantity>> asked;
  if (const auto it = options.find("quantity"); it != options.end()) {
    asked = misuse_of([&] { return noisemodel::quantities_of(it->second, "--quantity"); });
  }
  std::vector<std::string> keep;
  std::vector<noisemodel::PointRecord> records;
  if (const auto it = options.find("requests"); it != options.end()) {
    if (const auto k = options.find("keep"); k != options.end()) {
      keep = names_of(k->second, "--keep");
      for (const std::string& name : keep) {
        if (noisemodel::is_output_column(name)) {
          throw UsageError("--keep: " + noisemodel::shown(name) +
                           " is a column of the output; rename the column of the file");
        }
      }
    }
    // The options that make the requests: those that also name the output are not a column's.
    OptionTexts given = options;
    for (const char* name :
         {"db", "format", "output", "requests", "keep", "unit", "quantity", "max-records"}) {
      given.erase(name);
    }
    records = requests_from_csv(read_requests(it->second), it->second, given, unit, max_records,
                                keep, asked);
  } else {
    if (options.count("keep")) throw UsageError("--keep: names columns of --requests");
    const noisemodel::PointRules rules =
        point_rules(dashed(), nullptr, max_records, 0, unit, asked);
    records = misuse_of([&] { return noisemodel::point_records(option_text(options), rules); });
  }
  if (format == "table") check_table_rows(records.size());
  if (format == "xlsx") refuse_more_rows_than_a_sheet(static_cast<double>(records.size()));
  const noisemodel::PointColumns columns = columns_of(records, keep, asked);
  bool demo = false;
  const noisemodel::Database database = open_noted(options, err, demo);
  // Only what the quantities asked need is computed.
  const auto evaluate = [&](noisemodel::PointRecord& record) {
    record.result = asked ? noisemodel::evaluate(database, record.request, *asked)
                          : noisemodel::evaluate(database, record.request);
  };
  refuse_an_input_as_output(options, database);
  if (format == "table") {
    Output output(output_path(options), out);
    for (noisemodel::PointRecord& record : records) evaluate(record);
    output.write(noisemodel::points_table(records, columns, unit, demo));
    output.finish();
    return;
  }
  // CSV (also of a workbook), JSON and JSON lines: runs of records evaluated and formatted by
  // the worker threads, each run's text written in order as it is done.
  const bool csv = format == "csv" || format == "xlsx", lines = format == "jsonl";
  const auto records_text = [&](const std::function<void(std::string_view)>& write) {
    if (!lines) {
      write(csv ? noisemodel::csv_head(columns, unit)
                : noisemodel::json_head(
                      columns, unit, options,
                      noisemodel::provenance(database, noisemodel::request_words("", options),
                                             history)));
    }
    constexpr std::size_t RUN = 1024, RUNS_AT_ONCE = 64;
    std::vector<std::string> texts(RUNS_AT_ONCE);
    for (std::size_t first = 0; first < records.size(); first += RUN * RUNS_AT_ONCE) {
      const std::size_t runs = std::min(RUNS_AT_ONCE, (records.size() - first + RUN - 1) / RUN);
      const auto evaluate_run = [&](std::size_t k) {
        const std::size_t begin = first + k * RUN;
        const std::span<noisemodel::PointRecord> run(records.data() + begin,
                                                     std::min(RUN, records.size() - begin));
        for (noisemodel::PointRecord& record : run) evaluate(record);
        texts[k].clear();
        if (csv) {
          noisemodel::csv_rows(run, columns, texts[k]);
        } else if (lines) {
          noisemodel::jsonl_rows(run, columns, texts[k]);
        } else {
          noisemodel::json_rows(run, columns, begin == 0, texts[k]);
        }
      };
      // A single run is done on this thread: starting the worker threads would cost more than
      // its evaluations.
      if (runs == 1) {
        evaluate_run(0);
      } else {
        tbb::parallel_for(std::size_t{0}, runs, evaluate_run);
      }
      for (std::size_t k = 0; k < runs; ++k) write(texts[k]);
    }
    if (!csv && !lines) write(noisemodel::json_tail());
  };
  if (format == "xlsx") {
    std::vector<std::string> text_columns = {"name", "manmade_setting"};
    text_columns.insert(text_columns.end(), keep.begin(), keep.end());
    write_xlsx({records_text, text_columns,
                workbook_attributes(database, noisemodel::request_words("", options), history),
                demo ? noisemodel::demo_note(database.folder()) : std::string()},
               output_path(options), out);
    return;
  }
  Output output(output_path(options), out);
  records_text([&](std::string_view text) { output.write(text); });
  output.finish();
}

// The most values a grid may ask for by default (points x quantities x maps): their floats,
// and for netCDF every map held until the file is written, stay within a few GB.
constexpr double DEFAULT_MAX_VALUES = 500e6;
// The most bytes of CSV text a grid may ask for by default, estimated at the widest a row may
// be (each coordinate and value at most 15 bytes and its comma).
constexpr double DEFAULT_MAX_BYTES = 20e9;
constexpr double CSV_BYTES_PER_FIELD = 16.0;

void run_grid(const OptionTexts& options, const std::string& history, std::ostream& out,
              std::ostream& err) {
  const noisemodel::Unit unit = unit_of(options);
  const std::string format = format_of(options, {"csv", "netcdf", "geotiff", "xlsx"}, "csv");
  // The rules between the options are the request builder's: every text below is given.
  const auto text = [&](const char* name) -> const std::string& { return options.at(name); };
  // An option's values by a reader of the request language, its error misuse naming the option.
  const auto read = [&](auto reader, const char* name) {
    return misuse_of([&] { return reader(text(name), "--" + std::string(name)); });
  };
  std::optional<std::vector<noisemodel::Quantity>> asked;
  {
    const auto it = options.find("quantity");
    const std::string_view quantities =
        it != options.end() ? std::string_view(it->second)
                            : noisemodel::request_default("noisecalc grid", "quantity")->value;
    asked = misuse_of([&] { return noisemodel::quantities_of(quantities, "--quantity"); });
  }
  const noisemodel::RequestShape shape = misuse_of([&] {
    return noisemodel::check_request(
        [&](std::string_view option) { return options.count(std::string(option)) != 0; }, asked,
        [](std::string_view option) { return "--" + std::string(option); });
  });

  GridMaps maps;
  noisemodel::GridRequest& request = maps.base;
  request.lat = read(noisemodel::axis_of, "lat");
  request.lon = read(noisemodel::axis_of, "lon");
  maps.periods = *shape.period == noisemodel::Period::Kind::season
                     ? read(noisemodel::seasons_of, "season")
                     : read(noisemodel::months_of, "month");
  const std::string time(noisemodel::TIME_OPTIONS[static_cast<std::size_t>(*shape.time)]);
  if (*shape.time == noisemodel::Time::Kind::block) {
    for (const noisemodel::INT b : read(noisemodel::blocks_of, "block")) {
      maps.times.push_back(noisemodel::Time::time_block(b));
    }
  } else {
    for (const noisemodel::REAL h : read(noisemodel::hours_of, time.c_str())) {
      maps.times.push_back(*shape.time == noisemodel::Time::Kind::lmt
                               ? noisemodel::Time::local(h)
                               : noisemodel::Time::universal(h));
    }
  }
  // A map without a frequency has none (NaN).
  maps.freqs = {std::numeric_limits<noisemodel::REAL>::quiet_NaN()};
  if (options.count("freq")) maps.freqs = read(noisemodel::frequencies_of, "freq");
  if (options.count("manmade")) request.manmade = read(noisemodel::manmade_of, "manmade");
  request.options = misuse_of([&] {
    return noisemodel::request_options(option_text(options), unit, [](std::string_view option) {
      return "--" + std::string(option);
    });
  });
  request.quantities = *asked;
  if (options.count("threads")) {
    const noisemodel::REAL threads = real_within(text("threads"), "--threads", 0.0F, 4096.0F,
                                                 "is not a thread count 0 to 4096 (0: all cores)");
    if (threads != static_cast<noisemodel::REAL>(static_cast<unsigned>(threads))) {
      throw UsageError("--threads: '" + noisemodel::shown(text("threads")) +
                       "' is not a whole number");
    }
    request.threads = static_cast<unsigned>(threads);
  }

  // A GeoTIFF file holds one map, whose pixel size is the step of each axis.
  if (format == "geotiff") {
    const std::pair<std::string, std::size_t> axes[] = {
        {*shape.period == noisemodel::Period::Kind::season ? "season" : "month",
         maps.periods.size()},
        {time, maps.times.size()},
        {"freq", maps.freqs.size()}};
    for (const auto& [option, count] : axes) {
      if (count > 1) {
        throw UsageError("--" + option + ": a GeoTIFF file holds one map, and " +
                         std::to_string(count) + " are asked; give one value (or write netCDF)");
      }
    }
    for (const auto& [option, axis] : {std::pair{"lat", &request.lat}, {"lon", &request.lon}}) {
      if (axis->size() < 2) {
        throw UsageError("--" + std::string(option) +
                         ": a GeoTIFF grid needs at least two points along each axis (its "
                         "pixel size is their step)");
      }
    }
  }

  // The size of the request, refused before any work when it is above its caps.
  const double points =
      static_cast<double>(request.lat.size()) * static_cast<double>(request.lon.size());
  const double values =
      points * static_cast<double>(request.quantities.size()) * static_cast<double>(maps.maps());
  const double max_values = cap_of(options, "max-values", DEFAULT_MAX_VALUES);
  if (values > max_values) {
    throw UsageError("the grid asks for " + count_text(values) + " values (" +
                     std::to_string(request.lat.size()) + " x " +
                     std::to_string(request.lon.size()) + " points x " +
                     std::to_string(request.quantities.size()) + " quantities x " +
                     std::to_string(maps.maps()) + " maps), more than the cap of " +
                     count_text(max_values) + " (--max-values)");
  }
  if (format == "xlsx") refuse_more_rows_than_a_sheet(points * static_cast<double>(maps.maps()));
  if (format == "csv") {
    const double bytes = points * static_cast<double>(maps.maps()) *
                         (5.0 + static_cast<double>(request.quantities.size())) *
                         CSV_BYTES_PER_FIELD;
    const double max_bytes = cap_of(options, "max-bytes", DEFAULT_MAX_BYTES);
    if (bytes > max_bytes) {
      throw UsageError("the grid's CSV text may take " + count_text(bytes) +
                       " bytes, more than the cap of " + count_text(max_bytes) + " (--max-bytes)");
    }
  }

  bool demo = false;
  const noisemodel::Database database = open_noted(options, err, demo);
  refuse_an_input_as_output(options, database);
  try {
    if (format == "csv") {
      Output output(output_path(options), out);
      write_grid_csv(database, maps, unit, output);
      output.finish();
    } else if (format == "xlsx") {
      write_xlsx(
          {[&](const std::function<void(std::string_view)>& write) {
             write_grid_csv(database, maps, unit, write);
           },
           {},
           workbook_attributes(database, noisemodel::request_words("grid", options), history),
           demo ? noisemodel::demo_note(database.folder()) : std::string()},
          output_path(options), out);
    } else {
      const auto write = format == "netcdf" ? write_grid_netcdf : write_grid_geotiff;
      write(database, maps, unit,
            noisemodel::provenance(database, noisemodel::request_words("grid", options), history),
            output_path(options), out);
    }
  } catch (const noisemodel::ArgumentError& error) {
    // The grid's arguments as the command names them: "lat[2]" is a coordinate of --lat.
    std::string option = error.argument().substr(0, error.argument().find('['));
    if (option.empty()) throw;
    std::replace(option.begin(), option.end(), '_', '-');
    throw UsageError("--" + option + ": " + error.reason());
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "noisecalc: radio noise at a receiving site (0.01 to 30 MHz) from the noise model, for "
      "scripts, spreadsheets and maps. Evaluates every season x time x frequency of a site (or "
      "every line of a requests file) and writes a table, CSV or JSON; the grid command "
      "evaluates quantities over a latitude/longitude grid, one map per period, time and "
      "frequency, and writes CSV, netCDF or GeoTIFF; the survey command sets a file of "
      "measurements beside the model and estimates each site's man-made noise.\n\n"
      "Lists: H 14 | 2,6,10 | 0:23:0.5 (first + i * step up to 23); F 10 | 2.5,5,10 | "
      "0.5:30:0.5 | std (the built-in list). Words in any case.\n"
      "Output: the standard output (no -o, or -o -), or -o FILE written whole or not at all (a "
      "pipe or device written directly); the format from --format or the extension of -o. A "
      "failed write is a message and status 1.\n"
      "Limits: at most --max-records records (2 million; a table 100000 rows; a requests file "
      "256 MiB); a grid at most "
      "--max-values values (500 million) and --max-bytes bytes of CSV (20e9).",
      "noisecalc"};
  app.footer(STATUSES);
  app.set_version_flag("--version", noisetools::version_line("noisecalc"));
  app.require_subcommand(0, 1);
  // Unknown words are reported by check_extras, in the command's own words.
  app.allow_extras();

  Given point;
  point.add(app, "--db", "db", "the data base folder (default: the current folder)");
  point.add(app, "--lat", "lat", "latitude in degrees, south negative, -90 to 90");
  point.add(app, "--lon", "lon", "longitude in degrees, west negative, -360 to 360");
  point.add(app, "--name", "name", "a name for the site, written in the output");
  point.add(app, "--season", "season", "winter, spring, summer, autumn (where the site is) or all");
  point.add(app, "--month", "month", "calendar months 1 to 12 (a list)");
  point.add(app, "--lmt", "lmt", "local mean times in hours, 0 to below 24 (a list H)");
  point.add(app, "--utc", "utc", "universal times in hours, 0 to below 24 (a list H)");
  point.add(app, "--block", "block",
            "time blocks 1 to 6 or all, each meaning its centre hour (a list)");
  point.add(app, "--freq", "freq",
            "frequencies in MHz, 0.01 to 30 (a list F); not needed when only fam is "
            "asked");
  add_model_options(app, point);
  point.add(app, "--format", "format",
            "table (the default), csv, json, jsonl (JSON lines: one record a line) or xlsx (a "
            "spreadsheet file); without it, the extension of -o (.txt, .csv, .json, .jsonl, "
            ".xlsx)");
  point.add(app, "-o,--output", "output",
            "the output file, written whole; - or none: the standard output");
  point.add(app, "--requests", "requests",
            "a CSV file of requests, its header naming the options (name, lat, lon, season or "
            "month, lmt or utc or block, freq, manmade, bandwidth, ...); an option given here "
            "holds for every line and may not also be a column (nor one it excludes); an empty "
            "cell is an error");
  point.add(app, "--keep", "keep",
            "columns of the requests file that are no request option, carried as text into "
            "every output row after name (a comma list)");
  point.add(app, "--quantity", "quantity",
            "the quantities of the output, separated by commas (default: " +
                std::string(noisemodel::request_default("noisecalc point", "quantity")->words) +
                ")");
  point.add(app, "--max-records", "max-records",
            "the most records the options or the requests file may ask for, the product of "
            "each line's lists (default 2 million; a table shows at most 100000 rows)");

  CLI::App* grid_command = app.add_subcommand(
      "grid",
      "evaluates quantities over a latitude/longitude grid and writes CSV, netCDF or "
      "GeoTIFF");
  grid_command->footer(STATUSES);
  grid_command->allow_extras();
  Given grid;
  if (named(*grid_command, argc, argv)) add_grid_options(*grid_command, grid);

  CLI::App* survey_command = app.add_subcommand(
      "survey",
      "sets measurements beside the model: each level's percentile and each site's "
      "man-made power");
  survey_command->footer(STATUSES);
  survey_command->allow_extras();
  Given survey;
  if (named(*survey_command, argc, argv)) {
    add_survey_options(
        [&](const std::string& flags, const std::string& key, const std::string& help) {
          survey.add(*survey_command, flags, key, help);
        });
  }

  // The command line as the JSON document's history records it, every word whole (its control
  // bytes escaped); the netCDF history (by the CF conventions) adds the time and quotes each
  // word for a shell.
  std::string history;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    history += (i ? " " : "") + noisemodel::shown(word, word.size());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // --help or --version.
      std::ostringstream text, ignored;
      app.exit(e, text, ignored);
      out << text.str();
      out.flush();
      return out ? DONE : FAILED;
    }
    const CLI::App* command = grid_command->parsed()     ? grid_command
                              : survey_command->parsed() ? survey_command
                                                         : &app;
    err << noisetools::misuse_text(
        "noisecalc", noisetools::misuse_of(e, command == &app           ? "noisecalc"
                                              : command == grid_command ? "noisecalc grid"
                                                                        : "noisecalc survey"));
    return MISUSE;
  }

  try {
    if (grid_command->parsed()) {
      check_extras(*grid_command, "noisecalc grid");
      check_extras(app, "noisecalc");
      run_grid(grid.given(),
               noisemodel::command_history(std::vector<std::string>(argv, argv + argc)), out, err);
    } else if (survey_command->parsed()) {
      check_extras(*survey_command, "noisecalc survey");
      check_extras(app, "noisecalc");
      run_survey(survey.given(), history, out, err,
                 {format_of, open_noted, refuse_an_input_as_output, output_path, cap_of,
                  read_requests, check_table_rows});
    } else {
      check_extras(app, "noisecalc");
      run_point(point.given(), history, out, err);
    }
  } catch (const UsageError& e) {
    err << noisetools::misuse_text("noisecalc", e.what());
    return MISUSE;
  } catch (const noisemodel::ArgumentError& e) {
    err << noisetools::misuse_text("noisecalc", noisetools::Misuse{e.argument(), e.reason()});
    return MISUSE;
  } catch (const std::bad_alloc&) {
    err << "noisecalc: out of memory while computing and writing the "
        << (grid_command->parsed()     ? "grid"
            : survey_command->parsed() ? "survey"
                                       : "requests")
        << "\n";
    return FAILED;
  } catch (const std::exception& e) {
    // A data base or an output that failed (ApiError, OutputError), or the netCDF library.
    err << "noisecalc: " << e.what() << "\n";
    return FAILED;
  }
  return DONE;
}

}  // namespace noisecalc
