// The option values of noisecalc. Numbers follow the model's number grammar (optional sign,
// digits with an optional point, an optional E or D exponent), the one the programs read answers
// by, so that a value typed here is the same REAL as the same text typed into a program.
#include "lists.hpp"

#include <cmath>
#include <limits>

#include "noisemodel/number_text.hpp"
#include "noisemodel/text.hpp"
#include "noisemodel/vd.hpp"

namespace noisecalc {
namespace {

// The most values a list may hold, so that a mistyped step cannot exhaust the memory.
constexpr std::size_t MAX_VALUES = 100000;

[[noreturn]] void misuse(std::string_view option, std::string_view text, std::string_view why) {
  throw UsageError(std::string(option) + ": '" + noisemodel::shown(text) + "' " + std::string(why));
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The items of a comma-separated list; an empty item is misuse.
std::vector<std::string_view> items(std::string_view text, std::string_view option) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trimmed(rest.substr(0, comma));
    // The whole list is quoted: a fragment of it does not show where the empty value is.
    if (item.empty()) misuse(option, text, "holds an empty value");
    parts.push_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return parts;
}

REAL number(std::string_view text, std::string_view option) {
  const std::optional<REAL> value = noisemodel::parse_real(text);
  if (!value || !std::isfinite(*value)) misuse(option, text, "is not a number");
  return *value;
}

INT integer(std::string_view text, std::string_view option) {
  const std::optional<INT> value = noisemodel::parse_integer(text);
  if (!value) misuse(option, text, "is not an integer");
  return *value;
}

// A range a:b:s split into its three numbers, or nothing when the text is no range.
struct Range {
  REAL a, b, s;
};
std::optional<Range> range_of(std::string_view text, std::string_view option) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    misuse(option, text, "is not a range first:last:step");
  }
  const Range r{number(trimmed(text.substr(0, first)), option),
                number(trimmed(text.substr(first + 1, second - first - 1)), option),
                number(trimmed(text.substr(second + 1)), option)};
  if (!(r.s > 0.0F)) misuse(option, text, "has a step that is not above 0");
  return r;
}

void check_count(std::size_t count, std::string_view option, std::string_view text) {
  if (count > MAX_VALUES) {
    misuse(option, text, "gives more than " + std::to_string(MAX_VALUES) + " values");
  }
}

}  // namespace

std::vector<REAL> frequency_list(std::string_view text, std::string_view option) {
  std::vector<REAL> values;
  for (const std::string_view item : items(text, option)) {
    if (item == "std") {
      values.insert(values.end(), noisemodel::STDFREQ.begin(), noisemodel::STDFREQ.end());
    } else if (const auto r = range_of(item, option)) {
      // The programs' computed list: the REAL running sum and its stop rule.
      try {
        const std::vector<REAL> range = noisemodel::frequency_range(r->a, r->b, r->s);
        values.insert(values.end(), range.begin(), range.end());
      } catch (const noisemodel::ArgumentError& error) {
        misuse(option, item, error.reason());
      }
    } else {
      const REAL f = number(item, option);
      if (!(f >= 0.01F && f <= 30.0F)) {
        misuse(option, item, "holds " + noisemodel::real_text(f) + " MHz, outside 0.01 to 30 MHz");
      }
      values.push_back(f);
    }
    check_count(values.size(), option, text);
  }
  return values;
}

std::vector<REAL> hour_list(std::string_view text, std::string_view option) {
  std::vector<REAL> values;
  const auto check = [&](REAL h, std::string_view item) {
    if (!(h >= 0.0F && h < 24.0F)) {
      misuse(option, item, "holds " + noisemodel::real_text(h) + " h, outside 0 to below 24 hours");
    }
  };
  for (const std::string_view item : items(text, option)) {
    if (const auto r = range_of(item, option)) {
      // The API's hour range: first + i * step, rounded once to a REAL.
      try {
        const std::vector<REAL> range = noisemodel::hour_range(r->a, r->b, r->s);
        values.insert(values.end(), range.begin(), range.end());
      } catch (const noisemodel::ArgumentError& error) {
        misuse(option, item, error.reason());
      }
    } else {
      const REAL h = number(item, option);
      check(h, item);
      values.push_back(h);
    }
    check_count(values.size(), option, text);
  }
  return values;
}

std::vector<INT> block_list(std::string_view text, std::string_view option) {
  std::vector<INT> blocks;
  for (const std::string_view item : items(text, option)) {
    const INT block = integer(item, option);
    if (block < 1 || block > 6) misuse(option, item, "is not a time block 1 to 6");
    blocks.push_back(block);
  }
  return blocks;
}

REAL real_value(std::string_view text, std::string_view option, REAL low, REAL high,
                std::string_view range) {
  const std::string_view t = trimmed(text);
  const REAL value = number(t, option);
  if (!(value >= low && value <= high)) misuse(option, t, range);
  return value;
}

REAL bandwidth_value(std::string_view text, std::string_view option) {
  const std::string_view t = trimmed(text);
  const REAL value = number(t, option);
  if (!(value > 0.0F) || !(value / noisemodel::REFERENCE_BANDWIDTH > 0.0F)) {
    misuse(option, t, "is not a bandwidth above 0 Hz");
  }
  return value;
}

std::vector<noisemodel::Period> season_list(std::string_view text, std::string_view option) {
  std::vector<noisemodel::Period> periods;
  for (const std::string_view item : items(text, option)) {
    if (item == "all") {
      for (INT s = 1; s <= 4; ++s) periods.push_back(noisemodel::Period::local_season(s));
      continue;
    }
    const std::optional<INT> season = noisemodel::season_named(item);
    if (!season) misuse(option, item, "is not winter, spring, summer, autumn (or 1 to 4) or all");
    periods.push_back(noisemodel::Period::local_season(*season));
  }
  return periods;
}

std::vector<noisemodel::Period> month_list(std::string_view text, std::string_view option) {
  std::vector<noisemodel::Period> periods;
  for (const std::string_view item : items(text, option)) {
    const INT month = integer(item, option);
    if (month < 1 || month > 12) misuse(option, item, "is not a month 1 to 12");
    periods.push_back(noisemodel::Period::calendar_month(month));
  }
  return periods;
}

noisemodel::ManMade manmade_value(std::string_view text, std::string_view option) {
  const std::string_view t = trimmed(text);
  std::optional<noisemodel::ManMade> manmade;
  try {
    manmade = noisemodel::manmade_named(t);
  } catch (const noisemodel::ArgumentError&) {
    misuse(option, t, "is not a power of -5 dBW or below at 3 MHz (for example -136)");
  }
  if (!manmade) {
    misuse(option, t, "is not business, residential, rural, quiet or a power in dBW at 3 MHz");
  }
  return *manmade;
}

std::vector<double> axis_range(std::string_view text, std::string_view option) {
  const std::string_view t = trimmed(text);
  const std::size_t first = t.find(':');
  // An axis is in double: a number of the grammar within a REAL's range, read as a double.
  const auto value = [&](std::string_view part) {
    const std::string_view item = trimmed(part);
    number(item, option);
    double coordinate = 0.0;
    noisemodel::read_double(item, coordinate);
    return coordinate;
  };
  if (first == std::string_view::npos) return {value(t)};
  const std::size_t second = t.find(':', first + 1);
  if (second == std::string_view::npos || t.find(':', second + 1) != std::string_view::npos) {
    misuse(option, t, "is not a range first:last:step");
  }
  const double a = value(t.substr(0, first));
  const double b = value(t.substr(first + 1, second - first - 1));
  const double s = value(t.substr(second + 1));
  try {
    return noisemodel::axis_range(a, b, s);
  } catch (const noisemodel::ArgumentError& error) {
    misuse(option, t, error.reason());
  }
}

}  // namespace noisecalc
