// The readers of the request language: lists, ranges, numbers and words, each value checked
// against its range, every error an ArgumentError naming the argument and the reason.
#include "noisemodel/language.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "noisemodel/number_text.hpp"
#include "noisemodel/text.hpp"
#include "noisemodel/vd.hpp"

namespace noisemodel {
namespace {

// A user's text as a reason quotes it, its control bytes escaped.
std::string quoted(std::string_view text) {
  std::string q(1, '\'');
  q += shown(text);
  q += '\'';
  return q;
}

// Being noreturn, it lets the readers below end a branch, a switch case or a whole non-void
// function with a call to it, without a dummy return value.
[[noreturn]] void fail(std::string_view argument, const std::string& reason) {
  throw ArgumentError(std::string(argument), reason);
}

// Returns a view into the caller's characters, not a copy, so it lives only as long as that text.
// Blank or empty text gives an empty view; inner blanks and line breaks stay.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The same word without regard to the case of its ASCII letters.
bool same_word(std::string_view text, std::string_view word) {
  // Folds A to Z by their ASCII distance of 32, so the result does not depend on the locale and
  // other bytes must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The length test comes first because std::equal is given no end for word and would otherwise
  // read past it.
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

// The values of a comma-separated list, each trimmed; an empty value is an error.
std::vector<std::string_view> items(std::string_view text, std::string_view argument) {
  // A wholly blank text gets its own message, since the loop below would report it as a list with
  // an empty value.
  if (trimmed(text).empty()) fail(argument, "no value given");
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trimmed(rest.substr(0, comma));
    // The whole list is quoted: a fragment of it would not show where the empty value is.
    if (item.empty()) fail(argument, quoted(text) + " holds an empty value");
    parts.push_back(item);
    // Leaving only when no comma was found means a trailing comma still yields one more, empty,
    // item: "1,2," is refused rather than read as two values.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return parts;
}

// One number of the grammar: its REAL (one rounding of the text) and its nearest double.
struct Number {
  // Read straight from the text, not narrowed from value, because rounding twice can land on a
  // neighbouring REAL.
  REAL real;
  double value;
};

Number number(std::string_view text, std::string_view argument) {
  Number n{};
  switch (read_real(text, n.real)) {
    case NumberText::ok:
      break;
    case NumberText::malformed:
      fail(argument, quoted(text) + " is not a number");
    case NumberText::out_of_range:
      fail(argument, quoted(text) + " is too large for a REAL");
  }
  // The text is parsed a second time rather than widening real: 0.1 widened from a REAL would
  // carry the REAL's rounding error into every step of a range.
  read_double(text, n.value);
  return n;
}

// A range first:last:step, or nothing when the text holds no colon.
struct Range {
  Number first, last, step;
};

// A returned range has a step above 0 and a first not above its last as REALs, which each_of_range
// needs in order to end. Text without a colon is no error here: the caller then reads it as a
// single number.
std::optional<Range> range_of(std::string_view item, std::string_view argument) {
  const std::size_t one = item.find(':');
  if (one == std::string_view::npos) return std::nullopt;
  const std::size_t two = item.find(':', one + 1);
  if (two == std::string_view::npos || item.find(':', two + 1) != std::string_view::npos) {
    fail(argument, quoted(item) + " is not a range first:last:step");
  }
  const Range r{number(trimmed(item.substr(0, one)), argument),
                number(trimmed(item.substr(one + 1, two - one - 1)), argument),
                number(trimmed(item.substr(two + 1)), argument)};
  // Written as a negation so that a NaN step is refused too.
  if (!(r.step.value > 0.0)) fail(argument, quoted(item) + " has a step that is not above 0");
  // Equal ends pass and give a range of one value.
  if (r.first.real > r.last.real) {
    fail(argument, quoted(item) + " is an empty range: its last value is below its first");
  }
  return r;
}

[[noreturn]] void too_many(std::string_view argument, std::string_view text) {
  fail(argument, quoted(text) + " gives more than " + std::to_string(MAX_LIST) + " values");
}

// The values of a range: first + i * step in double, while its REAL is not above the REAL of
// last. add(double value, REAL rounded) receives each.
template <class Add>
void each_of_range(const Range& r, std::string_view item, std::string_view argument, Add add) {
  // Each value is computed from its index instead of by repeated addition, so rounding errors do
  // not build up along the range.
  for (std::size_t i = 0;; ++i) {
    const double value = r.first.value + static_cast<double>(i) * r.step.value;
    const auto rounded = static_cast<REAL>(value);
    // Comparing as REALs keeps an end value that double arithmetic overshoots: in 0:0.3:0.1 the
    // fourth value is 0.30000000000000004 in double, yet rounds to the same REAL as 0.3 and is
    // kept.
    if (rounded > r.last.real) break;
    // Tested after the end of the range, so exactly MAX_LIST values are accepted and only a
    // further one fails. It also stops a tiny step before it fills memory.
    if (i == MAX_LIST) too_many(argument, item);
    add(value, rounded);
  }
}

// The range of the values of an argument.
struct Bounds {
  REAL low, high;
  bool below_high;         // high itself excluded
  std::string_view words;  // "0.01 to 30 MHz"
  // A NaN fails both comparisons and so lies outside every range.
  bool contains(REAL v) const { return v >= low && (below_high ? v < high : v <= high); }
};

// The limits are REALs like the values tested against them, so a typed 0.01 equals the lower limit
// instead of falling just beside it.
constexpr Bounds FREQUENCIES{0.01F, 30.0F, false, "0.01 to 30 MHz"};
constexpr Bounds HOURS{0.0F, 24.0F, true, "0 to below 24 hours"};
constexpr Bounds LATITUDES{-90.0F, 90.0F, false, "-90 to 90 degrees"};
constexpr Bounds LONGITUDES{-360.0F, 360.0F, false, "-360 to 360 degrees"};

// A list of REALs within bounds: values and ranges, and `std` where standard is true.
std::vector<REAL> reals_of(std::string_view text, std::string_view argument, const Bounds& bounds,
                           bool standard) {
  // Values keep the order of the text, and repeated ones are kept.
  std::vector<REAL> values;
  for (const std::string_view item : items(text, argument)) {
    // Where standard is false the word falls through to number() and is reported as not a number.
    if (standard && same_word(item, "std")) {
      values.insert(values.end(), STDFREQ.begin(), STDFREQ.end());
    } else if (const std::optional<Range> r = range_of(item, argument)) {
      each_of_range(*r, item, argument, [&](double, REAL v) {
        // A range reaching outside the bounds is refused whole, not clipped: for hours, 0:24:6
        // fails at its last value, 24.
        if (!bounds.contains(v)) {
          fail(argument,
               quoted(item) + " holds " + real_text(v) + ", outside " + std::string(bounds.words));
        }
        values.push_back(v);
      });
    } else {
      const REAL v = number(item, argument).real;
      if (!bounds.contains(v)) {
        fail(argument, quoted(item) + " is outside " + std::string(bounds.words));
      }
      values.push_back(v);
    }
    // Each range is already limited by itself; this limits the sum over the items, and therefore
    // quotes the whole text.
    if (values.size() > MAX_LIST) too_many(argument, text);
  }
  return values;
}

// A whole number within low to high, or nullopt.
std::optional<INT> integer_in(std::string_view text, INT low, INT high) {
  INT value = 0;
  // Malformed, too large and out of bounds all become nullopt, because the callers have one
  // message for them or go on to try names.
  if (read_integer(text, value) != NumberText::ok || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// One value of a receiver option.
REAL option_of(std::string_view text, std::string_view argument, std::string (*problem)(REAL)) {
  const std::string_view t = trimmed(text);
  const REAL value = number(t, argument).real;
  // An empty string from problem means the value is accepted; otherwise it is the end of the
  // sentence "... is ...".
  if (const std::string why = problem(value); !why.empty())
    fail(argument, quoted(t) + " is " + why);
  return value;
}

std::string decibels_problem(REAL value, REAL high) {
  // A NaN fails these comparisons and gets the message below.
  if (value >= 0.0F && value <= high) return {};
  return "outside 0 to " + real_text(high) + " dB";
}

}  // namespace

// Only the number's form is checked; any limits are the caller's to apply.
REAL real_of(std::string_view text, std::string_view argument) {
  return number(trimmed(text), argument).real;
}

std::vector<REAL> frequencies_of(std::string_view text, std::string_view argument) {
  return reals_of(text, argument, FREQUENCIES, true);
}

std::vector<REAL> hours_of(std::string_view text, std::string_view argument) {
  return reals_of(text, argument, HOURS, false);
}

std::vector<REAL> latitudes_of(std::string_view text, std::string_view argument) {
  return reals_of(text, argument, LATITUDES, false);
}

std::vector<REAL> longitudes_of(std::string_view text, std::string_view argument) {
  return reals_of(text, argument, LONGITUDES, false);
}

std::vector<INT> blocks_of(std::string_view text, std::string_view argument) {
  std::vector<INT> blocks;
  for (const std::string_view item : items(text, argument)) {
    if (same_word(item, "all")) {
      // The word expands where it stands and duplicates stay: "2,all" gives 2, 1, 2, 3, 4, 5, 6.
      for (INT b = 1; b <= 6; ++b) blocks.push_back(b);
    } else if (const std::optional<INT> block = integer_in(item, 1, 6)) {
      blocks.push_back(*block);
    } else {
      fail(argument, quoted(item) + " is not a time block 1 to 6 or all");
    }
    if (blocks.size() > MAX_LIST) too_many(argument, text);
  }
  return blocks;
}

// Gives doubles, unrounded to REAL, as GridRequest-style axes hold them, and checks no latitude or
// longitude limits; evaluate_grid checks its coordinates itself.
std::vector<double> axis_of(std::string_view text, std::string_view argument) {
  const std::string_view t = trimmed(text);
  if (t.empty()) fail(argument, "no value given");
  if (t.find(',') != std::string_view::npos) {
    fail(argument, quoted(t) + " is not one value or one range first:last:step");
  }
  const std::optional<Range> r = range_of(t, argument);
  if (!r) return {number(t, argument).value};
  std::vector<double> coordinates;
  each_of_range(*r, t, argument, [&](double value, REAL) { coordinates.push_back(value); });
  return coordinates;
}

std::vector<Period> seasons_of(std::string_view text, std::string_view argument) {
  std::vector<Period> periods;
  for (const std::string_view item : items(text, argument)) {
    if (same_word(item, "all")) {
      for (INT s = 1; s <= 4; ++s) periods.push_back(Period::local_season(s));
      continue;
    }
    std::optional<INT> season = integer_in(item, 1, 4);
    // The name search is skipped once a number has matched, and stops at the first matching name;
    // index 0 is season 1.
    for (std::size_t i = 0; i < SEASON_NAMES.size() && !season; ++i) {
      if (same_word(item, SEASON_NAMES[i])) season = static_cast<INT>(i + 1);
    }
    if (!season) {
      fail(argument,
           quoted(item) + " is not a season: winter, spring, summer, autumn, 1 to 4, or all");
    }
    periods.push_back(Period::local_season(*season));
  }
  return periods;
}

std::vector<Period> months_of(std::string_view text, std::string_view argument) {
  std::vector<Period> periods;
  for (const std::string_view item : items(text, argument)) {
    if (same_word(item, "all")) {
      for (INT m = 1; m <= 12; ++m) periods.push_back(Period::calendar_month(m));
      continue;
    }
    std::optional<INT> month = integer_in(item, 1, 12);
    for (std::size_t i = 0; i < MONTH_NAMES.size() && !month; ++i) {
      // Only the full name or exactly three letters match: "sep" is accepted, "sept" is not.
      if (same_word(item, MONTH_NAMES[i]) || same_word(item, MONTH_NAMES[i].substr(0, 3))) {
        month = static_cast<INT>(i + 1);
      }
    }
    if (!month) {
      fail(argument, quoted(item) +
                         " is not a month: 1 to 12, its name (january) or its first three "
                         "letters (jan), or all");
    }
    periods.push_back(Period::calendar_month(*month));
  }
  return periods;
}

ManMade manmade_of(std::string_view text, std::string_view argument) {
  const std::string_view t = trimmed(text);
  for (std::size_t i = 0; i < MANMADE_NAMES.size(); ++i) {
    if (same_word(t, MANMADE_NAMES[i])) {
      // Relies on MANMADE_NAMES being in the order of ManMadeCategory, whose values are taken to
      // start at 1.
      return ManMade::category(static_cast<ManMadeCategory>(i + 1));
    }
  }
  INT power = 0;
  // Text that is an integer but unusable gets the message about the power's limit; text that is no
  // integer gets the one listing the words.
  switch (read_integer(t, power)) {
    case NumberText::ok:
      // -INT_MIN is no INT: the model's parameter could not hold it.
      if (power <= -5 && power != std::numeric_limits<INT>::min()) return ManMade::power(power);
      // An integer such as -3 or 10 shares the message of one too large to hold.
      [[fallthrough]];
    case NumberText::out_of_range:
      fail(argument, quoted(t) + " is not a power of -5 dBW or below at 3 MHz (for example -136)");
    case NumberText::malformed:
      break;
  }
  fail(argument, quoted(t) +
                     " is not business, residential, rural, quiet or a power in dBW at 3 MHz "
                     "(for example -136)");
}

Unit unit_of_text(std::string_view text, std::string_view argument) {
  const std::string_view t = trimmed(text);
  if (same_word(t, "dbw")) return Unit::dbw;
  if (same_word(t, "fa")) return Unit::fa;
  fail(argument, quoted(t) + " is not dbw or fa");
}

// Unlike the other lists, this one refuses repeats, and its order is the order of the result.
std::vector<Quantity> quantities_of(std::string_view text, std::string_view argument) {
  std::vector<Quantity> quantities;
  for (const std::string_view item : items(text, argument)) {
    const auto entry = std::find_if(QUANTITIES.begin(), QUANTITIES.end(),
                                    [&](const QuantityInfo& q) { return same_word(item, q.name); });
    if (entry == QUANTITIES.end()) {
      std::string names;
      for (const QuantityInfo& q : QUANTITIES)
        names += (names.empty() ? "" : ", ") + std::string(q.name);
      fail(argument, quoted(item) + " is not a quantity (" + names + ")");
    }
    // Compares the quantity found, not the text, so two spellings differing only in case count as
    // the same name.
    if (std::find(quantities.begin(), quantities.end(), entry->quantity) != quantities.end()) {
      fail(argument, quoted(item) + " is named twice");
    }
    quantities.push_back(entry->quantity);
  }
  return quantities;
}

Quantity quantity_of(std::string_view text, std::string_view argument) {
  const std::vector<Quantity> quantities = quantities_of(text, argument);
  if (quantities.size() != 1) fail(argument, quoted(trimmed(text)) + " is not one quantity");
  return quantities.front();
}

std::string bandwidth_problem(REAL bandwidth) {
  // The ratio to the Vd reference bandwidth is what the Vd conversion takes: it must be above
  // 0 as a REAL too.
  if (bandwidth > 0.0F && bandwidth / REFERENCE_BANDWIDTH > 0.0F && std::isfinite(bandwidth)) {
    return {};
  }
  return "not above 0 Hz";
}

std::string receiver_nf_problem(REAL receiver_nf) {
  return decibels_problem(receiver_nf, MAX_RECEIVER_NF);
}

std::string antenna_loss_problem(REAL antenna_loss) {
  return decibels_problem(antenna_loss, MAX_ANTENNA_LOSS);
}

REAL bandwidth_of(std::string_view text, std::string_view argument) {
  return option_of(text, argument, bandwidth_problem);
}

REAL receiver_nf_of(std::string_view text, std::string_view argument) {
  return option_of(text, argument, receiver_nf_problem);
}

REAL antenna_loss_of(std::string_view text, std::string_view argument) {
  return option_of(text, argument, antenna_loss_problem);
}

}  // namespace noisemodel
