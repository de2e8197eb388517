// The site survey: levels as Fa, the receiver's share, the reading of a measurements table,
// the reduction of readings to observations, their place in the model's distribution and the
// fit of the man-made power.
#include "noisemodel/survey.hpp"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

#include "noisemodel/language.hpp"
#include "noisemodel/text.hpp"

namespace noisemodel {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Levels.

LevelUnit level_unit_of(std::string_view text, std::string_view argument) {
  const std::string word = lower(text);
  for (std::size_t i = 0; i < LEVEL_UNIT_NAMES.size(); ++i) {
    if (word == LEVEL_UNIT_NAMES[i]) return static_cast<LevelUnit>(i);
  }
  std::string names;
  for (const std::string_view n : LEVEL_UNIT_NAMES)
    names += (names.empty() ? "" : ", ") + std::string(n);
  throw ArgumentError(std::string(argument),
                      "'" + shown(text) + "' is not a level unit (" + names + ")");
}

bool needs_level_bandwidth(LevelUnit unit) noexcept {
  return unit == LevelUnit::dbm || unit == LevelUnit::dbw || unit == LevelUnit::dbuv;
}

double fa_of_level(double level, LevelUnit unit, double bandwidth_hz) {
  // 204 dB is -10 log10 kT0 (dBW in 1 Hz), 174 the same in dBm.
  switch (unit) {
    case LevelUnit::dbw:
      return level - 10.0 * std::log10(bandwidth_hz) + 204.0;
    case LevelUnit::dbm:
      return level + 174.0 - 10.0 * std::log10(bandwidth_hz);
    case LevelUnit::dbuv:
      // dB(uV) across 50 ohm: P = V^2 / R, dBW = dBuV - 120 - 10 log10 50.
      return level - 120.0 - 10.0 * std::log10(50.0) - 10.0 * std::log10(bandwidth_hz) + 204.0;
    case LevelUnit::dbm_hz:
      return level + 174.0;
    case LevelUnit::fa:
      break;
  }
  return level;
}

ExternalNoise external_noise(double reading_fa_db, const Receiver& receiver) {
  const double p = std::pow(10.0, reading_fa_db / 10.0);
  const double l = std::pow(10.0, static_cast<double>(receiver.antenna_loss) / 10.0);
  const double fr = std::pow(10.0, static_cast<double>(receiver.nf) / 10.0);
  // The reading refers to the receiver input; at the antenna terminals it is l p, of which the
  // loss at 290 K adds l - 1 and the receiver l (fr - 1).
  const double f = l * p;
  const double fa = f - (l - 1.0) - l * (fr - 1.0);
  ExternalNoise noise;
  noise.share = std::max(0.0, fa / f);
  noise.fa_db = fa > 0.0 ? 10.0 * std::log10(fa) : NaN;
  noise.limited = !(fa > 0.0) || noise.share < 0.5;
  return noise;
}

// ---------------------------------------------------------------------------------------------
// The model's distribution.

namespace {

// The sigma of the side of the median x lies on.
double sigma_of(double x, const Distribution& d) {
  return (x < d.median ? d.dl : d.du) / DECILE_Z;
}

}  // namespace

double percentile(double x, const Distribution& d) {
  if (x == d.median) return 50.0;
  const double z = (x - d.median) / sigma_of(x, d);
  return 50.0 * std::erfc(-z / std::sqrt(2.0));
}

double log_density(double x, const Distribution& d) {
  const double sigma = sigma_of(x, d);
  const double z = (x - d.median) / sigma;
  // log(sqrt(2 pi)).
  constexpr double LOG_ROOT_TWO_PI = 0.91893853320467274;
  return -0.5 * z * z - LOG_ROOT_TWO_PI - std::log(sigma);
}

bool inside_deciles(double x, const Distribution& d) noexcept {
  return x >= d.median - d.dl && x <= d.median + d.du;
}

// ---------------------------------------------------------------------------------------------
// The fit.

std::string PowerFit::summary() const {
  if (power) {
    return std::to_string(*power) + " dBW (95 % interval " + std::to_string(*low) + " to " +
           std::to_string(*high) + " dBW)";
  }
  if (!low && !high)
    return "not bounded within " + std::to_string(FIT_POWER_HIGHEST) + " to " +
           std::to_string(FIT_POWER_LOWEST) + " dBW";
  if (!low) return "at most " + std::to_string(*high) + " dBW";
  return "at least " + std::to_string(*low) + " dBW";
}

PowerFit fit_power(std::span<const double> x, std::span<const Distribution> model) {
  if (x.empty()) throw ArgumentError("observations", "none to fit");
  if (model.size() != x.size() * FIT_POWERS) {
    throw ArgumentError("model", std::to_string(model.size()) + " distributions, not " +
                                     std::to_string(FIT_POWERS) + " per observation");
  }
  // The log-likelihood of each power, the powers on the worker threads (each sum in the order
  // of the observations, whatever the threads).
  std::array<double, FIT_POWERS> ll{};
  const auto sum_at = [&](std::size_t k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += log_density(x[i], model[k * x.size() + i]);
    ll[k] = sum;
  };
  if (x.size() < 64) {
    for (std::size_t k = 0; k < FIT_POWERS; ++k) sum_at(k);
  } else {
    tbb::parallel_for(std::size_t{0}, FIT_POWERS, sum_at);
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < FIT_POWERS; ++k) {
    if (ll[k] > ll[best] || std::isnan(ll[best])) best = k;
  }
  // The interval: every power whose twice log-likelihood is within the bound of the best.
  std::size_t first = best, last = best;
  for (std::size_t k = 0; k < FIT_POWERS; ++k) {
    if (2.0 * (ll[best] - ll[k]) <= LIKELIHOOD_BOUND) {
      first = std::min(first, k);
      last = std::max(last, k);
    }
  }
  PowerFit fit;
  fit.best = fit_power_at(best);
  // Place 0 is the highest power: the interval's high end.
  if (first > 0) fit.high = fit_power_at(first);
  if (last + 1 < FIT_POWERS) fit.low = fit_power_at(last);
  if (fit.low && fit.high) fit.power = fit.best;
  return fit;
}

// ---------------------------------------------------------------------------------------------
// Reading.

namespace {

// Days since 1970-01-01 of a civil date.
std::int64_t days_of(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month of a day since 1970-01-01.
unsigned month_of_day(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  return mp < 10 ? mp + 3 : mp - 9;
}

bool leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

UtcTime utc_time_of(std::string_view text, std::string_view argument) {
  const auto bad = [&](const std::string& why) -> ArgumentError {
    return ArgumentError(std::string(argument),
                         "'" + shown(text) + "' is not an ISO 8601 date and time: " + why);
  };
  std::size_t at = 0;
  // n decimal digits.
  const auto digits = [&](std::size_t n, const char* what) {
    int value = 0;
    for (std::size_t i = 0; i < n; ++i, ++at) {
      if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
        throw bad(std::string("the ") + what + " needs " + std::to_string(n) + " digits");
      }
      value = value * 10 + (text[at] - '0');
    }
    return value;
  };
  const auto expect = [&](char c, const char* what) {
    if (at >= text.size() || text[at] != c) throw bad(what);
    ++at;
  };
  const int year = digits(4, "year");
  expect('-', "YYYY-MM-DDTHH:MM[:SS]Z");
  const int month = digits(2, "month");
  expect('-', "YYYY-MM-DDTHH:MM[:SS]Z");
  const int day = digits(2, "day");
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) {
    throw bad("a date needs its time (YYYY-MM-DDTHH:MM[:SS]Z)");
  }
  ++at;
  const int hour = digits(2, "hour");
  expect(':', "HH:MM");
  const int minute = digits(2, "minute");
  double second = 0.0;
  if (at < text.size() && text[at] == ':') {
    ++at;
    second = digits(2, "second");
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      double scale = 0.1;
      const std::size_t start = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        second += (text[at] - '0') * scale;
        scale /= 10.0;
        ++at;
      }
      if (at == start) throw bad("a decimal point needs digits");
    }
  }
  int offset_minutes = 0;
  if (at >= text.size()) throw bad("no time zone (end it with Z or an offset such as +01:00)");
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const int oh = digits(2, "offset's hour");
    int om = 0;
    if (at < text.size() && text[at] == ':') ++at;
    if (at < text.size()) om = digits(2, "offset's minute");
    if (oh > 23 || om > 59) throw bad("the offset is not a time zone");
    offset_minutes = sign * (oh * 60 + om);
  } else {
    throw bad("no time zone (end it with Z or an offset such as +01:00)");
  }
  if (at != text.size()) throw bad("text after the time zone");
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) throw bad("the month is not 01 to 12");
  const int days = DAYS[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day < 1 || day > days) throw bad("the day is not in its month");
  if (hour > 23 || minute > 59 || second >= 60.0) throw bad("the time is not 00:00 to 23:59:59");

  // The UTC: the local minutes less the offset, carried into the date.
  std::int64_t d = days_of(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int minutes = hour * 60 + minute - offset_minutes;
  while (minutes < 0) minutes += 1440, --d;
  while (minutes >= 1440) minutes -= 1440, ++d;
  UtcTime utc;
  utc.day = d;
  utc.month = static_cast<INT>(month_of_day(d));
  const double hours = minutes / 60 + (minutes % 60) / 60.0 + second / 3600.0;
  utc.utc = static_cast<REAL>(hours);
  // A time a moment before midnight stays in its day.
  if (utc.utc >= 24.0F) utc.utc = std::nextafter(24.0F, 0.0F);
  return utc;
}

namespace {

// A column's name as MEASUREMENT_COLUMNS has it: '-' read as '_'.
std::string column_name(std::string_view field) {
  std::string name(field);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The option of a column that an option may give instead ("level_unit" is level-unit).
std::string option_of(std::string_view column) {
  std::string option(column);
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

}  // namespace

std::vector<Measurement> measurements_of(const MeasurementTable& table, const OptionText& options,
                                         const ArgumentNames& names, double max_lines) {
  const std::string where = shown(table.source);
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  const auto at_line = [&](std::size_t line) { return where + " line " + std::to_string(line); };
  constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  // The place of each known column in the header.
  std::array<std::size_t, MEASUREMENT_COLUMNS.size()> place;
  place.fill(NONE);
  const auto index = [](std::string_view column) {
    return static_cast<std::size_t>(
        std::find(MEASUREMENT_COLUMNS.begin(), MEASUREMENT_COLUMNS.end(), column) -
        MEASUREMENT_COLUMNS.begin());
  };
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    const std::string column = column_name(table.header[c]);
    const std::size_t k = index(column);
    if (k == MEASUREMENT_COLUMNS.size()) {
      std::string known;
      for (const std::string_view n : MEASUREMENT_COLUMNS) {
        known += (known.empty() ? "" : ", ") + std::string(n);
      }
      throw ArgumentError(at_line(1), "column '" + shown(table.header[c]) +
                                          "' is not a measurement column (" + known + ")");
    }
    if (place[k] != NONE) throw ArgumentError(at_line(1), "column " + column + " appears twice");
    place[k] = c;
  }
  const auto has = [&](std::string_view column) { return place[index(column)] != NONE; };
  // A column that an option also gives.
  for (const char* column : {"lat", "lon", "level_unit", "level_bandwidth"}) {
    if (has(column) && options(option_of(column))) {
      throw ArgumentError(where, "column " + std::string(column) + " and " +
                                     name(option_of(column)) + " both give " + column +
                                     "; give one");
    }
  }
  if (has("time")) {
    for (const char* column : {"month", "utc"}) {
      if (has(column)) {
        throw ArgumentError(at_line(1), "column time excludes column " + std::string(column));
      }
    }
  }
  // What neither a column nor an option gives.
  for (const char* column : {"lat", "lon", "level_unit"}) {
    if (!has(column) && !options(option_of(column))) {
      throw ArgumentError(at_line(1), "no column " + std::string(column) + ", and no " +
                                          name(option_of(column)) + " given");
    }
  }
  if (!has("time") && !(has("month") && has("utc"))) {
    throw ArgumentError(at_line(1), "no column time, nor the columns month and utc");
  }
  for (const char* column : {"freq", "level"}) {
    if (!has(column)) throw ArgumentError(at_line(1), "no column " + std::string(column));
  }

  // The values the options give for every line.
  std::optional<REAL> lat, lon, bandwidth;
  std::optional<LevelUnit> unit;
  const auto single = [](const std::vector<REAL>& values, const std::string& argument) {
    if (values.size() != 1) throw ArgumentError(argument, "one value, not a list");
    return values.front();
  };
  if (const std::string* t = options("lat"))
    lat = single(latitudes_of(*t, name("lat")), name("lat"));
  if (const std::string* t = options("lon")) {
    lon = single(longitudes_of(*t, name("lon")), name("lon"));
  }
  if (const std::string* t = options("level-unit")) unit = level_unit_of(*t, name("level-unit"));
  if (const std::string* t = options("level-bandwidth")) {
    bandwidth = bandwidth_of(*t, name("level-bandwidth"));
  }

  // The lines up to the one that passes the cap (none when none does).
  const auto empty_line = [](const MeasurementTable::Row& row) {
    return row.cells.size() == 1 && row.cells.front().empty();
  };
  std::size_t end = table.rows.size();
  {
    double count = 0.0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      if (empty_line(table.rows[r])) continue;
      if (++count > max_lines) {
        end = r;
        break;
      }
    }
  }
  const auto check_fields = [&](const MeasurementTable::Row& row) {
    if (row.cells.size() != table.header.size()) {
      throw ArgumentError(at_line(row.line), std::to_string(row.cells.size()) +
                                                 " fields, the header " +
                                                 std::to_string(table.header.size()));
    }
  };
  // One line's measurement.
  const auto read_row = [&](const MeasurementTable::Row& row) {
    check_fields(row);
    const auto argument = [&](std::string_view column) {
      return at_line(row.line) + ", column " + std::string(column);
    };
    // The cell of a column, or null where the file has no such column; an empty cell is an
    // error but for name and level_bandwidth.
    const auto cell = [&](std::string_view column) -> const std::string* {
      const std::size_t c = place[index(column)];
      if (c == NONE) return nullptr;
      const std::string& text = row.cells[c];
      if (utf8_error(text) != std::string_view::npos) {
        throw ArgumentError(argument(column), "'" + shown(text) + "' is not UTF-8 text");
      }
      if (control_character(text) != std::string_view::npos) {
        throw ArgumentError(argument(column), "'" + shown(text) + "' holds a control character");
      }
      if (text.empty() && column != "name" && column != "level_bandwidth") {
        throw ArgumentError(argument(column), "empty");
      }
      return &text;
    };
    Measurement m;
    m.line = row.line;
    if (const std::string* t = cell("name")) m.name = *t;
    m.lat = lat ? *lat : single(latitudes_of(*cell("lat"), argument("lat")), argument("lat"));
    m.lon = lon ? *lon : single(longitudes_of(*cell("lon"), argument("lon")), argument("lon"));
    if (const std::string* t = cell("time")) {
      const UtcTime utc = utc_time_of(*t, argument("time"));
      m.month = utc.month;
      m.utc = utc.utc;
      m.day = utc.day;
    } else {
      const std::vector<Period> months = months_of(*cell("month"), argument("month"));
      if (months.size() != 1) throw ArgumentError(argument("month"), "one month, not a list");
      m.month = months.front().value();
      m.utc = single(hours_of(*cell("utc"), argument("utc")), argument("utc"));
    }
    m.freq = single(frequencies_of(*cell("freq"), argument("freq")), argument("freq"));
    m.level = real_of(*cell("level"), argument("level"));
    m.unit = unit ? *unit : level_unit_of(*cell("level_unit"), argument("level_unit"));
    // The bandwidth: a column's cell (empty: none), or the option.
    const std::string* b = cell("level_bandwidth");
    const bool given = b ? !b->empty() : bandwidth.has_value();
    const std::string b_argument = b ? argument("level_bandwidth") : name("level-bandwidth");
    const std::string unit_name(LEVEL_UNIT_NAMES[static_cast<std::size_t>(m.unit)]);
    if (needs_level_bandwidth(m.unit)) {
      if (!given) {
        throw ArgumentError(
            b ? b_argument : at_line(row.line),
            "a level in " + unit_name + " needs its bandwidth (" +
                (b ? std::string("the cell is empty")
                   : "no column level_bandwidth, and no " + name("level-bandwidth") + " given") +
                ")");
      }
      m.bandwidth = b ? bandwidth_of(*b, b_argument) : *bandwidth;
    } else if (given) {
      throw ArgumentError(b_argument,
                          "a level in " + unit_name + " is in 1 Hz already and takes no bandwidth");
    }
    return m;
  };
  // The lines in runs on the worker threads; the first error in the order of the lines is the
  // one reported, and the cap only after every line before it is read.
  constexpr std::size_t LINES_PER_RUN = 1024;
  const std::size_t runs = (end + LINES_PER_RUN - 1) / LINES_PER_RUN;
  struct Run {
    std::vector<Measurement> measurements;
    std::exception_ptr error;
  };
  std::vector<Run> parts(runs);
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t k) {
    try {
      const std::size_t last = std::min(end, (k + 1) * LINES_PER_RUN);
      for (std::size_t r = k * LINES_PER_RUN; r < last; ++r) {
        if (!empty_line(table.rows[r])) parts[k].measurements.push_back(read_row(table.rows[r]));
      }
    } catch (...) {
      parts[k].error = std::current_exception();
    }
  });
  std::vector<Measurement> measurements;
  measurements.reserve(end);
  for (Run& part : parts) {
    if (part.error) std::rethrow_exception(part.error);
    std::move(part.measurements.begin(), part.measurements.end(), std::back_inserter(measurements));
  }
  if (end < table.rows.size()) {
    check_fields(table.rows[end]);
    char cap[48];
    std::snprintf(cap, sizeof cap, "%.0f", max_lines);
    throw ArgumentError(
        at_line(table.rows[end].line),
        std::string("passes the cap of ") + cap + " measurements (" + name("max-records") + ")");
  }
  if (measurements.empty()) throw ArgumentError(where, "no measurements after the header");
  return measurements;
}

std::vector<ManMade> settings_of(std::string_view text, std::string_view argument) {
  std::vector<ManMade> settings;
  if (text.empty()) {
    for (INT c = 1; c <= 4; ++c) settings.push_back(ManMade{-c});
    return settings;
  }
  std::string_view rest = text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const ManMade setting = manmade_of(rest.substr(0, comma), argument);
    for (const ManMade& s : settings) {
      if (s.mmparm == setting.mmparm) {
        throw ArgumentError(std::string(argument), manmade_text(setting) + " is named twice");
      }
    }
    settings.push_back(setting);
    if (comma == std::string_view::npos) return settings;
    rest.remove_prefix(comma + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// The survey.

namespace {

double median_of(std::vector<double> values) {
  const std::size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The readings of one site, frequency, date and hour.
struct Hour {
  std::size_t site = 0;
  std::vector<std::size_t> lines;
  std::size_t model = 0;  // its point of the model
  double x = NaN;         // the observation, NaN where every reading is receiver-limited
};

// A point of the model: where, when and what frequency.
using ModelKey = std::tuple<REAL, REAL, INT, REAL, REAL>;

}  // namespace

SurveyResult survey(const Database& database, std::vector<Measurement> measurements,
                    const SurveyOptions& options) {
  if (measurements.empty()) throw ArgumentError("measurements", "none given");
  std::vector<ManMade> settings = options.settings;
  if (settings.empty()) settings = settings_of("", "manmade");
  for (const ManMade& s : settings) {
    if (s.mmparm == 0) throw ArgumentError("manmade", "a setting is not set");
  }
  Options checked;
  checked.receiver = options.receiver;
  check_options(checked);
  if (!std::isfinite(options.calibration)) {
    throw ArgumentError("calibration", real_text(static_cast<REAL>(options.calibration)) +
                                           " is not a finite number of dB");
  }

  // Each line's external noise.
  const std::size_t n = measurements.size();
  std::vector<double> fa(n);
  std::vector<bool> limited(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Measurement& m = measurements[i];
    if (needs_level_bandwidth(m.unit) && !(m.bandwidth > 0.0)) {
      throw ArgumentError("level_bandwidth",
                          "a level in " + std::string(LEVEL_UNIT_NAMES[static_cast<int>(m.unit)]) +
                              " needs a bandwidth above 0 Hz");
    }
    const double reading = fa_of_level(m.level + options.calibration, m.unit, m.bandwidth);
    if (options.receiver) {
      const ExternalNoise noise = external_noise(reading, *options.receiver);
      fa[i] = noise.fa_db;
      limited[i] = noise.limited;
    } else {
      fa[i] = reading;
    }
  }

  // The sites by name, or by latitude and longitude where the name is empty; the hours of each.
  SurveyResult result;
  std::map<std::tuple<std::string, REAL, REAL>, std::size_t> site_of;
  std::map<std::tuple<std::size_t, REAL, REAL, REAL, bool, std::int64_t, INT>, std::size_t> hour_of;
  std::vector<Hour> hours;
  std::vector<std::size_t> line_hour(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Measurement& m = measurements[i];
    const auto site_key = m.name.empty() ? std::make_tuple(std::string(), m.lat, m.lon)
                                         : std::make_tuple(m.name, 0.0F, 0.0F);
    const auto [site, new_site] = site_of.try_emplace(site_key, result.sites.size());
    if (new_site) {
      SiteEstimate estimate;
      estimate.name = m.name;
      estimate.lat = m.lat;
      estimate.lon = m.lon;
      result.sites.push_back(estimate);
    }
    ++result.sites[site->second].lines;
    // Without a date, the lines of a month are of one date.
    const auto hour_key = std::make_tuple(site->second, m.lat, m.lon, m.freq, m.day.has_value(),
                                          m.day ? *m.day : std::int64_t{m.month},
                                          static_cast<INT>(std::floor(m.utc)));
    const auto [h, new_hour] = hour_of.try_emplace(hour_key, hours.size());
    if (new_hour) hours.push_back(Hour{site->second, {}, 0, NaN});
    hours[h->second].lines.push_back(i);
    line_hour[i] = h->second;
  }

  // The model's points: each hour's at the median of its lines' times.
  std::map<ModelKey, std::size_t> model_of;
  std::vector<ModelKey> points;
  for (Hour& hour : hours) {
    std::vector<double> times, levels;
    for (const std::size_t i : hour.lines) {
      times.push_back(measurements[i].utc);
      if (!limited[i]) levels.push_back(fa[i]);
    }
    if (!levels.empty()) hour.x = median_of(levels);
    const Measurement& first = measurements[hour.lines.front()];
    const ModelKey key{first.lat, first.lon, first.month, static_cast<REAL>(median_of(times)),
                       first.freq};
    const auto [point, added] = model_of.try_emplace(key, points.size());
    if (added) points.push_back(key);
    hour.model = point->second;
  }

  // The settings the model is evaluated for: the powers searched, the four categories, and
  // any other setting asked.
  std::vector<ManMade> evaluated;
  for (std::size_t k = 0; k < FIT_POWERS; ++k) evaluated.push_back(ManMade::power(fit_power_at(k)));
  for (INT c = 1; c <= 4; ++c) evaluated.push_back(ManMade{-c});
  const auto place_of = [&](const ManMade& s) {
    for (std::size_t k = 0; k < evaluated.size(); ++k) {
      if (evaluated[k].mmparm == s.mmparm) return k;
    }
    evaluated.push_back(s);
    return evaluated.size() - 1;
  };
  std::vector<std::size_t> setting_place;
  for (const ManMade& s : settings) setting_place.push_back(place_of(s));
  const std::size_t per_point = evaluated.size();

  // The distributions of every point and setting, on the worker threads.
  std::vector<Distribution> model(points.size() * per_point);
  const Quantity asked[] = {Quantity::overall, Quantity::dl, Quantity::du};
  const auto evaluate_points = [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      const auto& [lat, lon, month, utc, freq] = points[p];
      Request request;
      request.lat = lat;
      request.lon = lon;
      request.period = Period::calendar_month(month);
      request.time = Time::universal(utc);
      request.freq = freq;
      request.options.unit = Unit::fa;
      for (std::size_t k = 0; k < per_point; ++k) {
        request.manmade = evaluated[k];
        const Result r = evaluate(database, request, asked);
        model[p * per_point + k] = {r.overall, r.dl, r.du};
      }
    }
  };
  const auto run = [&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        evaluate_points(range.begin(), range.end());
                      });
  };
  if (options.threads == 1 || points.size() == 1) {
    evaluate_points(0, points.size());
  } else if (options.threads == 0) {
    run();
  } else {
    tbb::task_arena arena(static_cast<int>(options.threads));
    arena.execute(run);
  }
  const auto distribution = [&](const Hour& hour, std::size_t k) -> const Distribution& {
    return model[hour.model * per_point + k];
  };

  // Each site's fit over its observations.
  std::vector<std::vector<const Hour*>> observed(result.sites.size());
  for (const Hour& hour : hours) {
    if (!std::isnan(hour.x)) observed[hour.site].push_back(&hour);
  }
  for (std::size_t s = 0; s < result.sites.size(); ++s) {
    SiteEstimate& site = result.sites[s];
    const std::vector<const Hour*>& obs = observed[s];
    site.observations = obs.size();
    if (obs.empty()) continue;
    std::vector<double> x;
    for (const Hour* hour : obs) x.push_back(hour->x);
    std::vector<Distribution> table(FIT_POWERS * obs.size());
    tbb::parallel_for(std::size_t{0}, FIT_POWERS, [&](std::size_t k) {
      for (std::size_t i = 0; i < obs.size(); ++i)
        table[k * obs.size() + i] = distribution(*obs[i], k);
    });
    site.fit = fit_power(x, table);
    // The category of the highest likelihood.
    double best = -std::numeric_limits<double>::infinity();
    for (INT c = 1; c <= 4; ++c) {
      const std::size_t k = FIT_POWERS + static_cast<std::size_t>(c - 1);
      double ll = 0.0;
      for (const Hour* hour : obs) ll += log_density(hour->x, distribution(*hour, k));
      if (!site.nearest_category || ll > best) {
        best = ll;
        site.nearest_category = static_cast<ManMadeCategory>(c);
      }
    }
    const auto share = [&](std::size_t k) {
      std::size_t inside = 0;
      for (const Hour* hour : obs) inside += inside_deciles(hour->x, distribution(*hour, k));
      return static_cast<double>(inside) / static_cast<double>(obs.size());
    };
    for (std::size_t j = 0; j < settings.size(); ++j) {
      site.inside_decile_band.push_back({settings[j], false, share(setting_place[j])});
    }
    if (site.fit->power) {
      site.inside_decile_band.push_back(
          {ManMade::power(*site.fit->power), true,
           share(static_cast<std::size_t>(FIT_POWER_HIGHEST - *site.fit->power))});
    }
  }

  // The records: every line against every setting, then against its site's fitted power.
  result.records.reserve(n * (settings.size() + 1));
  for (std::size_t i = 0; i < n; ++i) {
    const Hour& hour = hours[line_hour[i]];
    const SiteEstimate& site = result.sites[hour.site];
    const auto record = [&](const ManMade& setting, std::size_t k, bool fitted) {
      SurveyRecord r;
      r.measurement = i;
      r.setting = setting;
      r.fitted = fitted;
      r.measured_fa = fa[i];
      r.model = distribution(hour, k);
      r.receiver_limited = limited[i];
      r.percentile = limited[i] ? NaN : percentile(hour.x, r.model);
      result.records.push_back(r);
    };
    for (std::size_t j = 0; j < settings.size(); ++j) record(settings[j], setting_place[j], false);
    if (site.fit && site.fit->power) {
      record(ManMade::power(*site.fit->power),
             static_cast<std::size_t>(FIT_POWER_HIGHEST - *site.fit->power), true);
    }
  }
  result.measurements = std::move(measurements);
  return result;
}

std::string SiteEstimate::summary() const {
  if (!fit) return "no observation above the receiver's own noise";
  return "man-made power at 3 MHz " + fit->summary();
}

}  // namespace noisemodel
