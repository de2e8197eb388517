// The command line of noisecalc: its options, the point and the grid command, the exit
// statuses, and the writing of the output (the standard output, or a file written whole).
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "atomic_file.hpp"
#include "calc.hpp"
#include "grid_output.hpp"
#include "lists.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {
namespace {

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
        throw UsageError(option->get_name() + " is given " + std::to_string(option->count()) +
                         " times; give it once (a list is one value: 2,6,10)");
      }
      if (option->count() > 0) result[key] = texts_.at(key);
    }
    return result;
  }

 private:
  std::map<std::string, std::string> texts_;
  std::vector<std::pair<std::string, CLI::Option*>> options_;
};

// The options of the man-made setting, the unit, the bandwidth and the receiver, which both
// commands take.
void add_model_options(CLI::App& app, Given& given) {
  given.add(app, "--manmade", "manmade",
            "man-made noise: business, residential, rural, quiet, or a power in dBW at 3 MHz "
            "(-5 or below, e.g. -136)");
  given.add(app, "--unit", "unit",
            "medians in dbw (dBW in 1 Hz, the default) or fa (dB above kT0b)");
  given.add(app, "--bandwidth", "bandwidth",
            "receiver bandwidth in Hz: adds Vd and the receiver view of the noise");
  given.add(app, "--receiver-nf", "receiver-nf",
            "receiver noise figure in dB: adds the operating noise figure");
  given.add(app, "--antenna-loss", "antenna-loss",
            "loss between antenna and receiver in dB (with --receiver-nf; default 0)");
}

// The words of a command line that no option of the command took: an unknown option, or a
// value after an option that takes one.
void check_extras(const CLI::App& command, const std::string& name) {
  const std::vector<std::string> extras = command.remaining();
  if (extras.empty()) return;
  for (const std::string& word : extras) {
    if (word.size() > 1 && word.front() == '-') {
      throw UsageError(noisemodel::shown(word.substr(0, word.find('='))) + " is not an option of " +
                       name);
    }
  }
  throw UsageError("'" + noisemodel::shown(extras.front()) + "' is no option of " + name +
                   " nor the value of one (each option takes one value; a list is one value: "
                   "2,6,10)");
}

Label dashed() {
  return [](const std::string& name) { return "--" + name; };
}

noisemodel::Unit unit_of(const OptionTexts& options) {
  const auto it = options.find("unit");
  if (it == options.end() || it->second == "dbw") return noisemodel::Unit::dbw;
  if (it->second == "fa") return noisemodel::Unit::fa;
  throw UsageError("--unit: '" + noisemodel::shown(it->second) + "' is not dbw or fa");
}

std::string format_of(const OptionTexts& options, std::initializer_list<const char*> formats,
                      const char* otherwise) {
  const auto it = options.find("format");
  if (it == options.end()) {
    if (otherwise) return otherwise;
    throw UsageError("--format is required");
  }
  std::string names;
  for (const char* f : formats) {
    if (it->second == f) return f;
    names += std::string(names.empty() ? "" : " or ") + f;
  }
  throw UsageError("--format: '" + noisemodel::shown(it->second) + "' is not " + names);
}

// An error of the output; exit status 1.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output goes to the file of -o, written whole or not at all, or to the standard output.
void write_output(const OptionTexts& options, std::string_view bytes, std::ostream& out) {
  const auto it = options.find("output");
  if (it == options.end()) {
    out << bytes;
    out.flush();
    if (!out) throw OutputError("the standard output: the write failed");
    return;
  }
  std::string reason;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!noisetools::write_file_atomically(it->second, std::span(data, bytes.size()), reason)) {
    throw OutputError(noisemodel::shown(it->second) + ": " + reason);
  }
}

std::string read_requests(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("--requests: " + noisemodel::shown(path) + " cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw UsageError("--requests: " + noisemodel::shown(path) + " cannot be read");
  return text.str();
}

noisemodel::Database open_database(const OptionTexts& options) {
  const auto it = options.find("db");
  return noisemodel::Database::open(it == options.end() ? std::filesystem::path(".")
                                                        : std::filesystem::path(it->second));
}

void run_point(const OptionTexts& options, std::ostream& out) {
  const noisemodel::Unit unit = unit_of(options);
  const std::string format = format_of(options, {"table", "csv", "json"}, "table");
  std::vector<Record> records;
  if (const auto it = options.find("requests"); it != options.end()) {
    records = requests_from_csv(read_requests(it->second), it->second, options, unit);
  } else {
    records = expand_requests(options, unit, dashed());
  }
  const noisemodel::Database database = open_database(options);
  for (Record& record : records) record.result = noisemodel::evaluate(database, record.request);
  const std::string text = format == "csv"    ? csv_output(records, unit)
                           : format == "json" ? json_output(records, unit, options, database)
                                              : table_output(records, unit);
  write_output(options, text, out);
}

void run_grid(const OptionTexts& options, std::ostream& out) {
  const noisemodel::Unit unit = unit_of(options);
  const std::string format = format_of(options, {"csv", "netcdf"}, nullptr);
  if (!options.count("output")) throw UsageError("-o FILE is required");
  const auto text = [&](const char* name) -> const std::string& {
    const auto it = options.find(name);
    if (it == options.end()) throw UsageError(std::string("--") + name + " is required");
    return it->second;
  };
  const auto single = [](const auto& list, const char* option) {
    if (list.size() != 1) {
      throw UsageError(std::string("--") + option + ": a grid takes one value, not a list");
    }
    return list.front();
  };

  noisemodel::GridRequest request;
  request.lat = axis_range(text("lat"), "--lat");
  request.lon = axis_range(text("lon"), "--lon");
  // Each quantity of the grid is held in memory as floats before the file is written.
  constexpr double MAX_POINTS = 200e6;
  if (static_cast<double>(request.lat.size()) * static_cast<double>(request.lon.size()) >
      MAX_POINTS) {
    throw UsageError("--lat and --lon: " + std::to_string(request.lat.size()) + " x " +
                     std::to_string(request.lon.size()) +
                     " points, more than the 200 million a grid may hold");
  }
  const bool season = options.count("season") != 0;
  if (season == (options.count("month") != 0)) {
    throw UsageError(season ? "--season and --month exclude each other"
                            : "one of --season or --month is required");
  }
  request.period = season ? single(season_list(text("season"), "--season"), "season")
                          : single(month_list(text("month"), "--month"), "month");
  const bool lmt = options.count("lmt") != 0;
  if (lmt == (options.count("utc") != 0)) {
    throw UsageError(lmt ? "--lmt and --utc exclude each other"
                         : "one of --lmt or --utc is required");
  }
  const REAL hours = lmt ? single(hour_list(text("lmt"), "--lmt"), "lmt")
                         : single(hour_list(text("utc"), "--utc"), "utc");
  request.time = lmt ? noisemodel::Time::local(hours) : noisemodel::Time::universal(hours);
  request.freq = single(frequency_list(text("freq"), "--freq"), "freq");
  request.manmade = manmade_value(text("manmade"), "--manmade");
  request.options = options_of(options, unit, dashed());
  const std::string quantities = options.count("quantity") ? text("quantity") : "overall";
  std::string_view rest = quantities;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string name(rest.substr(0, comma));
    const auto q = noisemodel::quantity_named(name);
    if (!q) {
      throw UsageError("--quantity: '" + noisemodel::shown(name) + "' is not a quantity name");
    }
    const noisemodel::QuantityInfo& entry = noisemodel::info(*q);
    if (entry.needs_bandwidth && !request.options.bandwidth) {
      throw UsageError("--quantity: " + name + " needs --bandwidth");
    }
    if (entry.needs_receiver && !request.options.receiver_nf) {
      throw UsageError("--quantity: " + name + " needs --receiver-nf");
    }
    request.quantities.push_back(*q);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (options.count("threads")) {
    const REAL threads = real_value(text("threads"), "--threads", 0.0F, 4096.0F,
                                    "is not a thread count 0 to 4096 (0: all cores)");
    if (threads != static_cast<REAL>(static_cast<unsigned>(threads))) {
      throw UsageError("--threads: '" + text("threads") + "' is not a whole number");
    }
    request.threads = static_cast<unsigned>(threads);
  }

  const noisemodel::Database database = open_database(options);
  const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
  if (format == "csv") {
    write_output(options, grid_csv(grid, unit), out);
  } else {
    const std::vector<unsigned char> bytes = grid_netcdf(grid, unit, options, database);
    write_output(options,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "noisecalc: radio noise at a receiving site (0.01 to 30 MHz) from the noise model, for "
      "scripts, spreadsheets and maps. Evaluates every season x time x frequency of a site (or "
      "every line of a requests file) and writes a table, CSV or JSON; the grid command "
      "evaluates a quantity over a latitude/longitude grid and writes CSV or netCDF.\n\n"
      "Lists: H 14 | 2,6,10 | 0:23:1 (from 0 by 1 up to 23); F 10 | 2.5,5,10 | 0.5:30:0.5 | "
      "std (the built-in list).",
      "noisecalc"};
  app.footer(STATUSES);
  app.set_version_flag("--version", "noisecalc " + std::string(noisemodel::tool_version()));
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
  point.add(app, "--block", "block", "time blocks 1 to 6, each meaning its centre hour (a list)");
  bool blocks = false;
  app.add_flag("--blocks", blocks, "all six time blocks");
  point.add(app, "--freq", "freq", "frequencies in MHz, 0.01 to 30 (a list F)");
  add_model_options(app, point);
  point.add(app, "--format", "format", "table (the default), csv or json");
  point.add(app, "-o,--output", "output",
            "the output file, written whole (default: the standard output)");
  point.add(app, "--requests", "requests",
            "a CSV file of requests, its header naming the options (name, lat, lon, season or "
            "month, lmt or utc or block, freq, manmade, bandwidth, ...); the options given here "
            "fill the columns it lacks");

  CLI::App* grid_command = app.add_subcommand(
      "grid", "evaluates quantities over a latitude/longitude grid and writes CSV or netCDF");
  grid_command->footer(STATUSES);
  grid_command->allow_extras();
  Given grid;
  grid.add(*grid_command, "--db", "db", "the data base folder (default: the current folder)");
  grid.add(*grid_command, "--lat", "lat",
           "latitude axis first:last:step in degrees, e.g. -90:90:1");
  grid.add(*grid_command, "--lon", "lon",
           "longitude axis first:last:step in degrees, west negative, e.g. -180:180:1");
  grid.add(*grid_command, "--season", "season",
           "winter, spring, summer or autumn (where each point is)");
  grid.add(*grid_command, "--month", "month",
           "a calendar month 1 to 12 (one instant for the world)");
  grid.add(*grid_command, "--lmt", "lmt", "local mean time in hours at every point");
  grid.add(*grid_command, "--utc", "utc",
           "universal time in hours (the local time follows the longitude)");
  grid.add(*grid_command, "--freq", "freq", "frequency in MHz, 0.01 to 30");
  std::string names;
  for (const noisemodel::QuantityInfo& entry : noisemodel::QUANTITIES) {
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  grid.add(*grid_command, "--quantity", "quantity",
           "quantity names, separated by commas (default: overall): " + names);
  add_model_options(*grid_command, grid);
  grid.add(*grid_command, "--threads", "threads", "threads to use (default 0: all cores)");
  grid.add(*grid_command, "--format", "format", "csv or netcdf");
  grid.add(*grid_command, "-o,--output", "output", "the output file, written whole");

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
    err << "noisecalc: " << e.what() << "\nRun noisecalc --help for the options.\n";
    return MISUSE;
  }

  try {
    if (grid_command->parsed()) {
      check_extras(*grid_command, "noisecalc grid");
      check_extras(app, "noisecalc");
      run_grid(grid.given(), out);
    } else {
      check_extras(app, "noisecalc");
      OptionTexts options = point.given();
      if (blocks) {
        if (options.count("block")) throw UsageError("--blocks and --block exclude each other");
        options["block"] = "1,2,3,4,5,6";
      }
      run_point(options, out);
    }
  } catch (const UsageError& e) {
    err << "noisecalc: " << e.what() << "\nRun noisecalc --help for the options.\n";
    return MISUSE;
  } catch (const noisemodel::ArgumentError& e) {
    err << "noisecalc: " << e.what() << "\n";
    return MISUSE;
  } catch (const std::exception& e) {
    // A data base or an output that failed (ApiError, OutputError), or the netCDF library.
    err << "noisecalc: " << e.what() << "\n";
    return FAILED;
  }
  return DONE;
}

}  // namespace noisecalc
