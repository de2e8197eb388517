// The measurements file of noisecalc survey on fuzz bytes: the CSV reader, the columns and every
// cell of a line. Any input must give measurements
// or a usage error, never a crash; every measurement must be one the survey accepts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "usage.hpp"
#include "survey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const noisecalc::OptionTexts defaults;
  try {
    for (const noisemodel::Measurement& m :
         noisecalc::measurements_from_csv(text, "fuzz.csv", defaults, 1000.0)) {
      const bool needs = noisemodel::needs_level_bandwidth(m.unit);
      if (!(m.lat >= -90.0F && m.lat <= 90.0F) || !(m.freq >= 0.01F && m.freq <= 30.0F) ||
          !(m.utc >= 0.0F && m.utc < 24.0F) || m.month < 1 || m.month > 12 ||
          !std::isfinite(m.level) || needs != (m.bandwidth > 0.0)) {
        std::fprintf(stderr, "FINDING: a measurement out of range passed the checks\n");
        std::abort();
      }
    }
  } catch (const noisecalc::UsageError&) {
  }
  return 0;
}
