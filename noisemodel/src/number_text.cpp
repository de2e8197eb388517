// The number grammar of decimal text and its exact conversion to INT and REAL.
#include "noisemodel/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace noisemodel {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_digit);
}

// Strips an optional sign; true when the value is negative.
bool take_sign(std::string_view& text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
  }
  return false;
}

}  // namespace

NumberText read_integer(std::string_view text, INT& result) {
  const bool negative = take_sign(text);
  if (text.empty() || !all_digits(text)) return NumberText::malformed;
  // Accumulated as a negative number so that the most negative integer fits.
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 - (c - '0');
    if (value < std::numeric_limits<INT>::min()) return NumberText::out_of_range;
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<INT>::max()) return NumberText::out_of_range;
  }
  result = static_cast<INT>(value);
  return NumberText::ok;
}

namespace {

// The grammar and its conversion to the nearest value of T (float or double) in one rounding
// step. A leading digit of a decimal order above too_large is too large for T, one below
// too_small is zero; between them the conversion decides.
template <typename T>
NumberText read_decimal(std::string_view text, T& result, std::int64_t too_large,
                        std::int64_t too_small) {
  std::string_view rest = text;
  const bool negative = take_sign(rest);
  std::size_t i = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  const std::string_view integer_part = rest.substr(0, i);
  std::string_view fraction_part;
  if (i < rest.size() && rest[i] == '.') {
    const std::size_t start = ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i;
    fraction_part = rest.substr(start, i - start);
  }
  if (integer_part.empty() && fraction_part.empty()) return NumberText::malformed;
  std::int64_t exponent = 0;
  if (i < rest.size()) {
    const char letter = rest[i];
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') {
      return NumberText::malformed;
    }
    std::string_view digits = rest.substr(i + 1);
    const bool exponent_negative = take_sign(digits);
    if (digits.empty() || !all_digits(digits)) return NumberText::malformed;
    constexpr std::int64_t saturation = 1'000'000'000'000LL;
    for (const char c : digits) {
      exponent = std::min(saturation, exponent * 10 + (c - '0'));
    }
    if (exponent_negative) exponent = -exponent;
  }

  // The decimal order of the leading digit decides between too large and too small, which the
  // conversion reports alike.
  const std::string_view::size_type first_int = integer_part.find_first_not_of('0');
  const std::string_view::size_type first_frac = fraction_part.find_first_not_of('0');
  std::int64_t order = 0;
  if (first_int != std::string_view::npos) {
    order = static_cast<std::int64_t>(integer_part.size() - first_int);
  } else if (first_frac != std::string_view::npos) {
    order = -static_cast<std::int64_t>(first_frac);
  } else {
    result = negative ? -T(0) : T(0);
    return NumberText::ok;
  }
  order += exponent;
  if (order > too_large) return NumberText::out_of_range;
  if (order < too_small) {
    result = negative ? -T(0) : T(0);
    return NumberText::ok;
  }

  std::string normal;
  normal.reserve(integer_part.size() + fraction_part.size() + 24);
  normal.append(integer_part.empty() ? std::string_view("0") : integer_part);
  if (!fraction_part.empty()) {
    normal.push_back('.');
    normal.append(fraction_part);
  }
  normal.push_back('e');
  normal.append(std::to_string(exponent));
  T value = 0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value,
                                            std::chars_format::scientific);
  if (error == std::errc::result_out_of_range) {
    if (order > 0) return NumberText::out_of_range;
    value = 0;  // below the smallest subnormal: zero
  } else if (error != std::errc() || end != normal.data() + normal.size()) {
    return NumberText::malformed;
  }
  result = negative ? -value : value;
  return NumberText::ok;
}

}  // namespace

NumberText read_real(std::string_view text, REAL& result) {
  return read_decimal<REAL>(text, result, 40, -50);
}

NumberText read_double(std::string_view text, double& result) {
  return read_decimal<double>(text, result, 310, -340);
}

std::optional<INT> parse_integer(std::string_view text) {
  INT value = 0;
  if (read_integer(text, value) != NumberText::ok) return std::nullopt;
  return value;
}

std::optional<REAL> parse_real(std::string_view text) {
  REAL value = 0.0F;
  if (read_real(text, value) != NumberText::ok) return std::nullopt;
  return value;
}

}  // namespace noisemodel
