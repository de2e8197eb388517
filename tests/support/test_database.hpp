// Small coefficient data bases made by the tests themselves: the flat test season, a flat Vd
// table, writing either to a file in the little-endian file order, a temporary working folder
// and a session whose data files are those of such a folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"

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

// Writes REALs to a file in the little-endian order of the data base files.
inline void write_reals(const std::filesystem::path& path, std::span<const REAL> values) {
  std::vector<REAL> copy(values.begin(), values.end());
  noisemodel::reals_to_file_order(copy);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(copy.data()),
            static_cast<std::streamsize>(copy.size() * sizeof(REAL)));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void write_coeffs(const std::filesystem::path& path, const COEFFS& c) {
  std::vector<REAL> all;
  all.insert(all.end(), c.deccof.begin(), c.deccof.end());
  all.insert(all.end(), c.frqcof.begin(), c.frqcof.end());
  all.insert(all.end(), c.mapcof.begin(), c.mapcof.end());
  all.insert(all.end(), c.lincof.begin(), c.lincof.end());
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

// A session working in the given folder, with a console that has no answers; what it writes to
// the console and the error output is kept in out and err.
struct FolderSession {
  explicit FolderSession(const std::filesystem::path& folder) : session(in, out, err, folder) {}
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  noisemodel::Session session;
};

// How the call f() ended the program, if it did: the stop it raised, or nothing when it
// returned.
template <class F>
std::optional<noisemodel::ProgramEnd> stop_of(F&& f) {
  try {
    f();
  } catch (const noisemodel::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

}  // namespace testdb
