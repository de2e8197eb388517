// Small coefficient data bases made by the tests themselves: the flat test season, a flat Vd
// table, writing either to a file in the file order of the data base, and a temporary working
// folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "noisemodel/checked_math.hpp"
#include "noisemodel/coefficients.hpp"

namespace testdb {

using noisemodel::COEFFS;
using noisemodel::REAL;

// The flat test season: the 1-MHz median is 60 dB everywhere (every MAPCOF 0, LINCOF(1,.) 60,
// LINCOF(2,.) 0), Fa equals the 1-MHz median at every frequency (FRQCOF(7,.) 1, the rest 0),
// and the statistics are constants: DU 10, DL 8, SU 2, SL 1.5, SM 4 dB.
inline COEFFS flat_season(REAL fam = 60.0F) {
  COEFFS c{};
  const REAL stat[5] = {10.0F, 8.0F, 2.0F, 1.5F, 4.0F};
  for (int column = 1; column <= 12; ++column) {
    c.FRQCOF(7, column) = 1.0F;
    for (int q = 1; q <= 5; ++q) c.DECCOF(5, column, q) = stat[q - 1];
  }
  for (int block = 1; block <= 6; ++block) {
    c.LINCOF(1, block) = fam;
    c.LINCOF(2, block) = 0.0F;
  }
  return c;
}

// Writes bytes to a file, replacing it.
inline void write_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Writes REALs to a file in the byte order of the data base files.
inline void write_reals(const std::filesystem::path& path, std::span<const REAL> values) {
  std::vector<std::byte> bytes(values.size() * noisemodel::REAL_BYTES);
  noisemodel::reals_to_file(std::array<std::span<const REAL>, 1>{values}, bytes);
  write_bytes(path, bytes);
}

inline void write_coeffs(const std::filesystem::path& path, const COEFFS& c) {
  std::vector<REAL> all;
  for (const auto array : c.arrays()) all.insert(all.end(), array.begin(), array.end());
  write_reals(path, all);
}

// A flat Vd table: Vd at 200 Hz and its standard deviation constant for every block and
// frequency (only the constant terms VDCOF(5, b, q) are non-zero). 120 REALs in file order.
inline std::vector<REAL> flat_vd(REAL vd = 5.0F, REAL svd = 1.0F) {
  std::vector<REAL> v(120, 0.0F);
  for (int b = 1; b <= 12; ++b) {
    v[4 + 5 * (b - 1)] = vd;
    v[4 + 5 * (b - 1) + 60] = svd;
  }
  return v;
}

// n REALs counting up from first: the k-th value of the file (from 1) is first + k - 1, so
// every value tells where it was read from.
inline std::vector<REAL> numbered_reals(std::size_t n, REAL first = 1.0F) {
  std::vector<REAL> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = first + static_cast<REAL>(k);
  return v;
}

// A fresh empty folder below the system's temporary folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "noisetest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The MathError the call f() threw, or nothing when it returned.
template <class F>
std::optional<noisemodel::MathError> math_error_of(F&& f) {
  try {
    f();
  } catch (const noisemodel::MathError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace testdb
