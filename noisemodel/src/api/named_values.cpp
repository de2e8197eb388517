// The values of a request from the words and ranges the tools and the Python module take: the
// seasons and man-made settings by name, a regular axis from its first to its last coordinate,
// a frequency range as the programs compute it, and a range of hours.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "noisemodel/api.hpp"
#include "noisemodel/language.hpp"

namespace noisemodel {

std::optional<INT> season_named(std::string_view text) noexcept {
  for (std::size_t i = 0; i < SEASON_NAMES.size(); ++i) {
    const char number[] = {static_cast<char>('1' + i), '\0'};
    if (text == SEASON_NAMES[i] || text == number) return static_cast<INT>(i + 1);
  }
  return std::nullopt;
}

std::optional<ManMade> manmade_named(std::string_view text) {
  for (std::size_t i = 0; i < MANMADE_NAMES.size(); ++i) {
    if (text == MANMADE_NAMES[i]) {
      return ManMade::category(static_cast<ManMadeCategory>(i + 1));
    }
  }
  // A whole number of dBW: an optional sign and decimal digits, nothing else.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const bool negative = text.front() == '-';
  INT power = 0;
  // Read with its sign, so that the most negative integer is read too; from_chars takes no '+'.
  const std::string_view signed_digits = negative ? text : digits;
  const auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), power);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) {
    throw ArgumentError("manmade", "a power of " + std::string(text) +
                                       " dBW at 3 MHz is not an integer of -5 or below");
  }
  return ManMade::power(power);
}

std::string manmade_text(const ManMade& manmade) {
  if (manmade.is_category()) {
    return std::string(MANMADE_NAMES[static_cast<std::size_t>(-manmade.mmparm - 1)]);
  }
  return std::to_string(-static_cast<std::int64_t>(manmade.mmparm));
}

std::vector<double> axis(double first, double last, double step, std::string_view name) {
  const std::string argument(name);
  if (!std::isfinite(first) || !std::isfinite(last)) {
    throw ArgumentError(argument, "has a first or last coordinate that is not a finite number");
  }
  if (!std::isfinite(step) || !(step > 0.0)) {
    throw ArgumentError(argument, "has a step that is not above 0");
  }
  if (last < first) throw ArgumentError(argument, "has its last coordinate before the first");
  // The last coordinate is last when a whole number of steps reaches it, up to rounding.
  const double steps = std::floor((last - first) / step + 1e-9);
  if (!(steps + 1.0 <= static_cast<double>(MAX_AXIS))) {
    throw ArgumentError(argument, "gives more than " + std::to_string(MAX_AXIS) + " coordinates");
  }
  return regular_axis(first, step, static_cast<std::size_t>(steps) + 1);
}

std::vector<REAL> computed_frequency_list(REAL first, REAL last, REAL step, std::string_view name) {
  const std::string argument(name);
  for (const REAL f : {first, last}) {
    if (!(f >= 0.01F && f <= 30.0F)) {
      throw ArgumentError(argument, "holds " + real_text(f) + " MHz, outside 0.01 to 30 MHz");
    }
  }
  if (!std::isfinite(step) || !(step > 0.0F)) {
    throw ArgumentError(argument, "has a step that is not above 0");
  }
  std::vector<REAL> list(MAX_FREQUENCIES + 1);
  INT count = 0;
  // With the limits checked above and a step above 0, the programs' list fails only by its
  // length.
  if (!computed_list(first, last, step, static_cast<INT>(list.size()), list, count)) {
    throw ArgumentError(argument,
                        "gives more than " + std::to_string(MAX_FREQUENCIES) + " frequencies");
  }
  list.resize(static_cast<std::size_t>(count));
  return list;
}

std::vector<REAL> hour_range(REAL first, REAL last, REAL step, std::string_view name) {
  const std::string argument(name);
  const auto check = [&](REAL h) {
    if (!(h >= 0.0F && h < 24.0F)) {
      throw ArgumentError(argument, "holds " + real_text(h) + " h, outside 0 to below 24 hours");
    }
  };
  check(first);
  if (!std::isfinite(last)) check(last);
  if (!std::isfinite(step) || !(step > 0.0F)) {
    throw ArgumentError(argument, "has a step that is not above 0");
  }
  if (last < first) throw ArgumentError(argument, "is an empty range");
  std::vector<REAL> hours;
  for (std::size_t i = 0;; ++i) {
    const REAL h = static_cast<REAL>(static_cast<double>(first) +
                                     static_cast<double>(i) * static_cast<double>(step));
    if (h > last) break;
    check(h);
    if (hours.size() == MAX_HOURS) {
      throw ArgumentError(argument, "gives more than " + std::to_string(MAX_HOURS) + " hours");
    }
    hours.push_back(h);
  }
  return hours;
}

}  // namespace noisemodel
