// The season coefficient data base: the record COEFFS, its file layout and LOADCOEFFS.
//
// A season file (ISCOF1 to ISCOF4) is a headerless stream of 3264 little-endian REALs, 13056
// bytes: DECCOF(5,12,5), FRQCOF(14,12), MAPCOF(29,16,6) and LINCOF(2,6), one after the other,
// each with its first index varying fastest. COEFFS holds them in the same order and shape,
// so one contiguous read fills it. The accessors take 1-based indices as the formulas write
// them: DECCOF(i, column, q), FRQCOF(i, column), MAPCOF(j, k, IB), LINCOF(i, IB).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "noisemodel/real.hpp"

namespace noisemodel {

struct Session;

struct COEFFS {
  static constexpr std::size_t DECCOF_SIZE = 5 * 12 * 5;
  static constexpr std::size_t FRQCOF_SIZE = 14 * 12;
  static constexpr std::size_t MAPCOF_SIZE = 29 * 16 * 6;
  static constexpr std::size_t LINCOF_SIZE = 2 * 6;
  static constexpr std::size_t VALUES = DECCOF_SIZE + FRQCOF_SIZE + MAPCOF_SIZE + LINCOF_SIZE;
  static constexpr std::size_t BYTES = 4 * VALUES;  // 13056

  std::array<REAL, DECCOF_SIZE> deccof{};
  std::array<REAL, FRQCOF_SIZE> frqcof{};
  std::array<REAL, MAPCOF_SIZE> mapcof{};
  std::array<REAL, LINCOF_SIZE> lincof{};

  REAL& DECCOF(int i, int j, int k) { return deccof[(i - 1) + 5 * (j - 1) + 60 * (k - 1)]; }
  REAL DECCOF(int i, int j, int k) const { return deccof[(i - 1) + 5 * (j - 1) + 60 * (k - 1)]; }
  REAL& FRQCOF(int i, int j) { return frqcof[(i - 1) + 14 * (j - 1)]; }
  REAL FRQCOF(int i, int j) const { return frqcof[(i - 1) + 14 * (j - 1)]; }
  REAL& MAPCOF(int i, int j, int k) { return mapcof[(i - 1) + 29 * (j - 1) + 464 * (k - 1)]; }
  REAL MAPCOF(int i, int j, int k) const {
    return mapcof[(i - 1) + 29 * (j - 1) + 464 * (k - 1)];
  }
  REAL& LINCOF(int i, int j) { return lincof[(i - 1) + 2 * (j - 1)]; }
  REAL LINCOF(int i, int j) const { return lincof[(i - 1) + 2 * (j - 1)]; }
};
static_assert(sizeof(COEFFS) == COEFFS::BYTES, "COEFFS must match the file byte for byte");

// The season files by file number 1 to 4.
inline constexpr std::array<std::string_view, 4> COEFFILE = {"ISCOF1", "ISCOF2", "ISCOF3",
                                                             "ISCOF4"};

// Converts REALs between the little-endian file order and the host's order (no-op on a
// little-endian host).
void reals_from_file_order(std::span<REAL> values);
void reals_to_file_order(std::span<REAL> values);

// Loads COEFFILE(file number) of the session's folder into coeffs: 0 loaded, negative when the
// file is missing, empty or shorter than 13056 bytes, positive on a read error.
INT LOADCOEFFS(INT file_number, COEFFS& coeffs, const Session& session);

}  // namespace noisemodel
