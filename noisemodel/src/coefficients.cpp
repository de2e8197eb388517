// The season coefficient data base: the byte order of the files and LOADCOEFFS.
#include "noisemodel/coefficients.hpp"

#include <bit>
#include <cstdint>

#include "noisemodel/io.hpp"

namespace noisemodel {
namespace {

// The files hold their REALs least significant byte first; a big-endian host turns each
// value round, a little-endian host takes them as they are.
void swap_to_little_endian(std::span<REAL> values) {
  if constexpr (std::endian::native == std::endian::big) {
    for (REAL& value : values) {
      const auto bits = std::bit_cast<std::uint32_t>(value);
      const std::uint32_t swapped =
          (bits >> 24) | ((bits >> 8) & 0x0000FF00U) | ((bits << 8) & 0x00FF0000U) | (bits << 24);
      value = std::bit_cast<REAL>(swapped);
    }
  } else {
    static_assert(std::endian::native == std::endian::little, "mixed-endian hosts are not served");
    (void)values;
  }
}

}  // namespace

void reals_from_file_order(std::span<REAL> values) {
  swap_to_little_endian(values);
}
void reals_to_file_order(std::span<REAL> values) {
  swap_to_little_endian(values);
}

INT LOADCOEFFS(INT file_number, COEFFS& coeffs, const Session& session) {
  // Only the four season files exist; any other number cannot be read.
  if (file_number < 1 || file_number > static_cast<INT>(COEFFILE.size())) return 1;
  // One contiguous read of 13056 bytes fills the four arrays in file order.
  const INT status = load_data_file(session, COEFFILE[file_number - 1],
                                    std::as_writable_bytes(std::span<COEFFS, 1>(&coeffs, 1)));
  if (status != 0) return status;
  reals_from_file_order(coeffs.deccof);
  reals_from_file_order(coeffs.frqcof);
  reals_from_file_order(coeffs.mapcof);
  reals_from_file_order(coeffs.lincof);
  return 0;
}

}  // namespace noisemodel
