// The whole dialogue of noisestats on fuzz bytes as its standard input.
#include <cstddef>
#include <cstdint>

#include "noisestats.hpp"
#include "program_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzrun::run(data, size, noisestats::main_routine, "NOISE.LST");
  return 0;
}
