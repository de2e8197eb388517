// The requests file of noisecalc on fuzz bytes: the CSV reader and the options of every line,
// with the command line giving a man-made setting and a cap on the records. Any input must give
// records or a usage error, never a crash; every record's request must be one the point evaluation
// accepts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "calc.hpp"
#include "usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const noisecalc::OptionTexts defaults = {{"manmade", "rural"}};
  try {
    // A cap as small as the fuzzer's memory needs; the product of a line's lists is refused
    // before any record is made.
    const auto records =
        noisecalc::requests_from_csv(text, "fuzz.csv", defaults, noisemodel::Unit::dbw, 1000.0);
    for (const noisemodel::PointRecord& record : records) {
      const noisemodel::Request& r = record.request;
      if (!(r.lat >= -90.0F && r.lat <= 90.0F) || !(r.freq >= 0.01F && r.freq <= 30.0F)) {
        std::fprintf(stderr, "FINDING: a request out of range passed the checks\n");
        std::abort();
      }
    }
  } catch (const noisecalc::UsageError&) {
  }
  return 0;
}
