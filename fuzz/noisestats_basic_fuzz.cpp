// The whole dialogue of noisestats_basic on fuzz bytes as its standard input.
#include <cstddef>
#include <cstdint>

#include "noisestats_basic.hpp"
#include "program_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzrun::run(data, size, noisestats_basic::main_routine, "NOISE.LST");
  return 0;
}
