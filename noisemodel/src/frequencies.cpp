// The computed frequency list.
#include "noisemodel/frequencies.hpp"

#include <cstddef>

namespace noisemodel {
namespace {

// The limits of a computed list, compared in REAL.
constexpr REAL LOWEST_BEGIN = 0.01F;
constexpr REAL HIGHEST_END = 30.0F;
constexpr REAL END_TOLERANCE = 0.005F;

}  // namespace

bool computed_list(REAL begin, REAL end, REAL increment, INT max_count, std::span<REAL> FREQLIST,
                   INT& count) {
  if (begin < LOWEST_BEGIN) return false;
  if (end > HIGHEST_END) return false;
  FREQLIST[0] = begin;
  count = 1;
  for (;;) {
    if (count >= max_count) return false;
    // Each value is the previous one plus the increment, summed in REAL.
    const REAL next = FREQLIST[static_cast<std::size_t>(count - 1)] + increment;
    FREQLIST[static_cast<std::size_t>(count)] = next;
    ++count;
    // Stop once the value has come within 0.005 below the end, or gone past it.
    const REAL reach = next + END_TOLERANCE;
    if (reach - end >= 0.0F) break;
  }
  if (FREQLIST[static_cast<std::size_t>(count - 1)] > end) --count;
  // A frequency of zero or below has no noise: reject the list before anything is computed.
  for (INT i = 0; i < count; ++i) {
    if (FREQLIST[static_cast<std::size_t>(i)] <= 0.0F) return false;
  }
  return true;
}

}  // namespace noisemodel
