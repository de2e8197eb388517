// The list syntax of noisecalc on fuzz bytes: frequencies, hours, blocks, seasons, months, the
// man-made setting and grid axes. Each must give values within its range or a usage error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lists.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

template <class F>
void attempt(F&& f) {
  try {
    f();
  } catch (const noisecalc::UsageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  attempt([&] {
    for (const auto f : noisecalc::frequency_list(text, "--freq")) {
      if (!(f >= 0.01F && f <= 30.0F)) finding("a frequency out of range");
    }
  });
  attempt([&] {
    for (const auto h : noisecalc::hour_list(text, "--lmt")) {
      if (!(h >= 0.0F && h < 24.0F)) finding("an hour out of range");
    }
  });
  attempt([&] {
    for (const auto b : noisecalc::block_list(text, "--block")) {
      if (b < 1 || b > 6) finding("a block out of range");
    }
  });
  attempt([&] { noisecalc::season_list(text, "--season"); });
  attempt([&] { noisecalc::month_list(text, "--month"); });
  attempt([&] {
    const auto m = noisecalc::manmade_value(text, "--manmade");
    if (m.mmparm == 0 || (m.mmparm > 0 && m.mmparm < 5) || m.mmparm < -4) {
      finding("a man-made setting out of range");
    }
  });
  attempt([&] {
    if (size < 64) noisecalc::axis_range(text, "--lat");
  });
  return 0;
}
