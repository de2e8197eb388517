// The request language of the API on fuzz bytes: every reader gives values within its range,
// or an ArgumentError that names the argument and gives a reason; a quantity list names each
// quantity once; the receiver options stay within their stated ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "noisemodel/language.hpp"

namespace {

// Aborting, rather than returning a code, is what makes the fuzzer treat the input as a crash and
// keep it.
[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

// Runs one reader with its checks. A rejection ends only that call, so the readers after it still
// see the same bytes; an exception of another type is not caught here and ends the run.
template <class F>
void attempt(F&& f) {
  try {
    f();
  } catch (const noisemodel::ArgumentError& error) {
    // The literal must match the argument name that the calls below pass to their readers.
    if (error.argument() != "arg" || error.reason().empty()) finding("an error without its names");
  }
}

// The low bound is inclusive; below_high makes the high one exclusive, so 24.0 fails as an hour
// while 90.0 passes as a latitude. The negated test also catches NaN, and an empty list passes.
template <class T>
void within(const std::vector<T>& values, T low, T high, bool below_high, const char* what) {
  for (const T v : values) {
    if (!(v >= low && (below_high ? v < high : v <= high))) finding(what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noisemodel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  attempt([&] { within(frequencies_of(text, "arg"), 0.01F, 30.0F, false, "a frequency"); });
  attempt([&] { within(hours_of(text, "arg"), 0.0F, 24.0F, true, "an hour"); });
  attempt([&] { within(latitudes_of(text, "arg"), -90.0F, 90.0F, false, "a latitude"); });
  attempt([&] { within(longitudes_of(text, "arg"), -360.0F, 360.0F, false, "a longitude"); });
  attempt([&] { within(blocks_of(text, "arg"), 1, 6, false, "a block"); });
  attempt([&] {
    for (const Period& p : seasons_of(text, "arg")) {
      if (p.value() < 1 || p.value() > 4) finding("a season");
    }
  });
  attempt([&] {
    for (const Period& p : months_of(text, "arg")) {
      if (p.value() < 1 || p.value() > 12) finding("a month");
    }
  });
  attempt([&] {
    const ManMade m = manmade_of(text, "arg");
    // Accepted settings are -4 to -1 and 5 upwards.
    if (m.mmparm == 0 || (m.mmparm > 0 && m.mmparm < 5) || m.mmparm < -4) finding("a setting");
  });
  attempt([&] { unit_of_text(text, "arg"); });
  attempt([&] {
    std::vector<Quantity> q = quantities_of(text, "arg");
    // Sorting puts equal quantities side by side, the only place adjacent_find looks.
    std::sort(q.begin(), q.end());
    if (std::adjacent_find(q.begin(), q.end()) != q.end()) finding("a quantity twice");
  });
  attempt([&] {
    if (!(bandwidth_of(text, "arg") > 0.0F)) finding("a bandwidth");
  });
  // The braces make a one-element vector, with T deduced from the bounds.
  attempt([&] { within({receiver_nf_of(text, "arg")}, 0.0F, MAX_RECEIVER_NF, false, "a figure"); });
  attempt([&] { within({antenna_loss_of(text, "arg")}, 0.0F, MAX_ANTENNA_LOSS, false, "a loss"); });
  attempt([&] {
    if (size < 64) axis_of(text, "arg");
  });
  return 0;
}
