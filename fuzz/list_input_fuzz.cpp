// Free-form list input on fuzz bytes.
//
// The first byte chooses the targets of every read (two bits per target: integer, REAL, a
// 40-character text, a 3-character text); the rest is the typed input, read again and again
// until it fails or ends. Besides not crashing, the reader must keep its number grammar:
// an accepted integer is an optional sign and digits within 32 bits, an accepted REAL is
// finite and is the value the C library gives the same text (with E for a D exponent), and
// every accepted integer text is also an accepted REAL of the same value.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/list_input.hpp"
#include "noisemodel/number_text.hpp"

namespace {

using noisemodel::INT;
using noisemodel::REAL;

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "FINDING: %s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks the number grammar on one candidate value text.
void check_numbers(std::string_view text) {
  const auto integer = noisemodel::parse_integer(text);
  const auto real = noisemodel::parse_real(text);
  if (integer) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    if (!all_digits(digits)) finding("an integer with more than a sign and digits", text);
    const std::string copy(text);
    errno = 0;
    const long long wide = std::strtoll(copy.c_str(), nullptr, 10);
    if (errno != 0 || wide != *integer) finding("an integer read as another value", text);
    if (!real) finding("an integer text that is not a REAL", text);
    if (*real != static_cast<REAL>(*integer)) finding("an integer text as another REAL", text);
  }
  if (real) {
    if (!std::isfinite(*real)) finding("a REAL that is not finite", text);
    std::string copy(text);
    for (char& c : copy)
      if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const float reference = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) finding("a REAL outside the number grammar", text);
    if (reference != *real) finding("a REAL read as another value", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

  // The value texts of the input, split at the separators of list input, go through the
  // number grammar on their own.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= typed.size(); ++i) {
    if (i == typed.size() || typed[i] == ' ' || typed[i] == '\t' || typed[i] == ',' ||
        typed[i] == '\n' || typed[i] == '\r' || typed[i] == '/' || typed[i] == '*') {
      if (i > start) check_numbers(typed.substr(start, i - start));
      start = i + 1;
    }
  }

  INT integer_a = 0;
  INT integer_b = 0;
  REAL real_a = 0.0F;
  REAL real_b = 0.0F;
  std::array<char, 40> name{};
  std::array<char, 3> code{};
  std::vector<noisemodel::Target> targets;
  const int count = 1 + static_cast<int>(choice >> 6);  // 1 to 4 targets
  for (int t = 0; t < count; ++t) {
    switch ((choice >> (2 * t)) & 3U) {
      case 0:
        targets.emplace_back(t % 2 == 0 ? integer_a : integer_b);
        break;
      case 1:
        targets.emplace_back(t % 2 == 0 ? real_a : real_b);
        break;
      case 2:
        targets.emplace_back(std::span<char>(name));
        break;
      default:
        targets.emplace_back(std::span<char>(code));
        break;
    }
  }

  noisemodel::StringLines lines(typed);
  for (int read = 0; read < 256; ++read) {
    const auto error = noisemodel::read_list(lines, targets);
    if (!std::isfinite(real_a) || !std::isfinite(real_b))
      finding("a REAL target holds a value that is not finite", typed);
    if (error) break;
  }
  return 0;
}
