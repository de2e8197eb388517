// The readers of noisecoef build on fuzz bytes: the dump text (CSV, or JSON when it starts with
// "{") and the grid of fit.
//
// Besides not crashing: a message never holds a control byte of the input (it is shown
// escaped); a text that is accepted gives a file whose dump, in either form, reads back to the
// same bits; an accepted grid point has a latitude of -90 to 90, an east longitude of 0 to 360
// and a finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fit.hpp"
#include "text.hpp"

namespace {

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "FINDING: %s: %s\n", what, detail.c_str());
  std::abort();
}

void check_messages(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) {
    for (char c : e) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7f) finding("a control byte in a message", e);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> errors;
  const auto parsed = noisecoef::parse_text(text, errors);
  check_messages(errors);
  if (parsed) {
    if (!errors.empty()) finding("an accepted text with defects", errors.front());
    for (auto format : {noisecoef::TextFormat::csv, noisecoef::TextFormat::json}) {
      std::ostringstream dumped;
      noisecoef::write_text(parsed->kind, parsed->words, format, dumped);
      std::vector<std::string> again_errors;
      const auto again = noisecoef::parse_text(dumped.str(), again_errors);
      if (!again) finding("a dump that does not read back", again_errors.front());
      if (again->kind != parsed->kind || again->words != parsed->words) {
        finding("a dump that reads back to other bits", std::string(text));
      }
    }
  }

  errors.clear();
  const auto points = noisecoef::read_grid(text, errors);
  check_messages(errors);
  if (points) {
    for (const noisecoef::GridPoint& p : *points) {
      if (!(p.lat >= -90.0F && p.lat <= 90.0F) || !(p.lon >= 0.0F && p.lon <= 360.0F) ||
          !std::isfinite(p.value)) {
        finding("a grid point out of range", std::to_string(p.line));
      }
    }
  }
  return 0;
}
