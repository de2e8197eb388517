// Looking into a whole data base: `check` tests the eight files of one folder for the defects
// that make the programs stop or print nonsense, `diff` compares two folders.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "noisemodel/coefficients.hpp"

namespace noisecoef {

// The limits of a plausible data base.
inline constexpr double MAP_LOWEST = -10.0;   // dB above kT0b, the 1-MHz map anywhere
inline constexpr double MAP_HIGHEST = 130.0;  // dB above kT0b
inline constexpr double P1_TOLERANCE = 0.01;  // |P1(-0.75) - 1|, so that Fa at 1 MHz is FAM

// The world test of a season file's 1-MHz map: the map of every time block on a grid every
// 5 degrees of latitude and longitude must be finite and lie within MAP_LOWEST to MAP_HIGHEST.
// line tells the range found and where, or what failed.
struct MapTest {
  bool passed;
  std::string line;
};
MapTest world_map_test(const noisemodel::COEFFS& coeffs);

// The largest difference of the 1-MHz maps of two season files over the same world grid, over
// the time blocks first_block to last_block, and where it is ("block 2, LAT 40, LONG 260").
struct MapDifference {
  double largest = 0;  // dB
  std::string where;
};
MapDifference map_difference(const noisemodel::COEFFS& a, const noisemodel::COEFFS& b,
                             int first_block, int last_block);

// Checks ISCOF1 to ISCOF4 and VDCOF1 to VDCOF4 in folder: lengths, values that are not finite,
// the 1-MHz map of every block over a world grid, the statistics over 0.01 to 30 MHz, P1 at
// 1 MHz, and Vd with its standard deviation. Writes a short report per file; returns 0 when
// there is no defect, 1 otherwise.
int check_command(const std::filesystem::path& folder, std::ostream& out);

// Compares the eight files of two folders: the values that differ per array and file, the
// largest difference and the largest difference of the 1-MHz map over a world grid. Returns 0
// when every bit of both is the same, 1 when they differ, 2 when a file of either cannot be
// read whole (reported on err as well).
int diff_command(const std::filesystem::path& a, const std::filesystem::path& b, std::ostream& out,
                 std::ostream& err);

}  // namespace noisecoef
