// The whole dialogue of noisebw on fuzz bytes as its standard input.
#include <cstddef>
#include <cstdint>

#include "noisebw.hpp"
#include "program_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzrun::run(data, size, noisebw::main_routine, "NOISBW.OUT");
  return 0;
}
