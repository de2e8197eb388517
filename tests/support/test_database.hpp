// Small coefficient data bases made by the tests themselves: the flat test season, a flat Vd
// table, writing either to a file in the file order of the data base, and a temporary working
// folder.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "noisemodel/checked_math.hpp"
#include "noisemodel/coefficients.hpp"
#include "noisemodel/vd.hpp"
#include "vectors.hpp"

namespace testdb {

using noisemodel::COEFFS;
using noisemodel::REAL;

// The flat test season of tests/vectors/flat_season.csv: the 1-MHz median is fam everywhere
// (every MAPCOF 0, LINCOF(1,.) fam, LINCOF(2,.) 0; 60 dB by default), Fa equals the 1-MHz median
// at every frequency (FRQCOF(7,.) 1, the rest 0), and the statistics are constants (DU 10, DL 8,
// SU 2, SL 1.5, SM 4 dB).
inline COEFFS flat_season(REAL fam = vectors::flat_season_value("fam")) {
  COEFFS c{};
  const REAL stat[5] = {vectors::flat_season_value("du"), vectors::flat_season_value("dl"),
                        vectors::flat_season_value("su"), vectors::flat_season_value("sl"),
                        vectors::flat_season_value("sm")};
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

// Writes the default data base of a working folder: the flat test season in ISCOF1..ISCOF4 and
// the flat Vd table in VDCOF1..VDCOF4.
inline void write_default_database(const std::filesystem::path& folder) {
  for (int n = 1; n <= 4; ++n) {
    write_coeffs(folder / noisemodel::COEFFILE[static_cast<std::size_t>(n - 1)], flat_season());
    write_reals(folder / noisemodel::VDCOFFILE[static_cast<std::size_t>(n - 1)], flat_vd());
  }
}

// The directives of a transcript case's `database` file, applied in order to the default
// data base of a working folder: `remove NAME`, `directory NAME`, `truncate NAME BYTES`,
// `extend NAME BYTES`, `season NAME FAM`, `vd NAME VD SVD`, `coefficient NAME ARRAY i [j [k]]
// VALUE` and `text NAME LINE`; empty lines and lines starting with # are passed over.

// A name of the working folder as a directive gives it: a plain file name, nothing above.
inline std::filesystem::path working_file(const std::filesystem::path& work,
                                          const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw std::runtime_error("bad file name in a directive: \"" + name + "\"");
  }
  return work / name;
}

inline float directive_number(const std::string& word) {
  std::size_t used = 0;
  const float value = std::stof(word, &used);
  if (used != word.size()) throw std::runtime_error("bad number in a directive: " + word);
  return value;
}

inline std::uintmax_t byte_count(const std::string& word) {
  std::size_t used = 0;
  const unsigned long long value = std::stoull(word, &used);
  if (used != word.size() || word.front() == '-') {
    throw std::runtime_error("bad byte count in a directive: " + word);
  }
  return value;
}

// The byte offset of element (i, j, k) of a named array of a season or Vd file, indices from 1.
inline std::uintmax_t element_offset(const std::string& array, const std::vector<int>& index) {
  for (const auto* arrays : {&noisemodel::SEASON_ARRAYS[0], &noisemodel::VD_ARRAYS[0]}) {
    const std::size_t count = arrays == &noisemodel::VD_ARRAYS[0]
                                  ? noisemodel::VD_ARRAYS.size()
                                  : noisemodel::SEASON_ARRAYS.size();
    for (std::size_t n = 0; n < count; ++n) {
      const noisemodel::ArrayShape& shape = arrays[n];
      if (array != shape.name) continue;
      if (static_cast<int>(index.size()) != shape.rank) {
        throw std::runtime_error("wrong number of indices for " + array);
      }
      for (int d = 0; d < shape.rank; ++d) {
        if (index[static_cast<std::size_t>(d)] < 1 ||
            index[static_cast<std::size_t>(d)] > shape.dims[static_cast<std::size_t>(d)]) {
          throw std::runtime_error("index out of range for " + array);
        }
      }
      return noisemodel::REAL_BYTES * shape.position(index);
    }
  }
  throw std::runtime_error("unknown array " + array);
}

// Sets one REAL of a data base file, stored little-endian at its place in the file.
inline void set_coefficient(const std::filesystem::path& path, const std::string& array,
                            const std::vector<int>& index, float value) {
  const std::uintmax_t offset = element_offset(array, index);
  if (std::filesystem::file_size(path) < offset + 4)
    throw std::runtime_error("file too short for " + array);
  std::array<std::byte, noisemodel::REAL_BYTES> bytes{};
  noisemodel::word_to_file(std::bit_cast<std::uint32_t>(value), bytes);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Applies the directives of a case's `database` file in order.
inline void apply_directives(const std::filesystem::path& work, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int number_of_line = 0;
  while (std::getline(lines, line)) {
    ++number_of_line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    std::string name;
    words >> verb >> name;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    const auto where = [&] { return " (database line " + std::to_string(number_of_line) + ")"; };
    const auto need = [&](std::size_t n) {
      if (rest.size() != n) throw std::runtime_error("wrong number of values" + where());
    };
    const std::filesystem::path path = working_file(work, name);
    if (verb == "remove") {
      need(0);
      if (!std::filesystem::remove(path)) throw std::runtime_error("no file to remove" + where());
    } else if (verb == "directory") {
      need(0);
      std::filesystem::remove_all(path);
      std::filesystem::create_directory(path);
    } else if (verb == "truncate") {
      need(1);
      std::filesystem::resize_file(path, byte_count(rest[0]));
    } else if (verb == "extend") {
      need(1);
      std::ofstream out(path, std::ios::binary | std::ios::app);
      const std::string zeros(static_cast<std::size_t>(byte_count(rest[0])), '\0');
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      if (!out) throw std::runtime_error("cannot extend" + where());
    } else if (verb == "season") {
      need(1);
      write_coeffs(path, flat_season(directive_number(rest[0])));
    } else if (verb == "vd") {
      need(2);
      write_reals(path, flat_vd(directive_number(rest[0]), directive_number(rest[1])));
    } else if (verb == "coefficient") {
      // coefficient NAME ARRAY i [j [k]] VALUE
      if (rest.size() < 3 || rest.size() > 5) {
        throw std::runtime_error("wrong number of values" + where());
      }
      std::vector<int> index;
      for (std::size_t n = 1; n + 1 < rest.size(); ++n) index.push_back(std::stoi(rest[n]));
      set_coefficient(path, rest[0], index, directive_number(rest.back()));
    } else if (verb == "text") {
      // The line is everything after the single blank that follows the name.
      const std::size_t at = line.find(name, line.find(verb) + verb.size()) + name.size();
      const std::string appended = at < line.size() ? line.substr(at + 1) : std::string();
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << appended << "\r\n";
      if (!out) throw std::runtime_error("cannot append" + where());
    } else {
      throw std::runtime_error("unknown directive \"" + verb + "\"" + where());
    }
  }
}

// The error of type Error that the call f() threw, or nothing when it returned.
template <class Error, class F>
std::optional<Error> thrown(F&& f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

// The MathError the call f() threw, or nothing when it returned.
template <class F>
std::optional<noisemodel::MathError> math_error_of(F&& f) {
  return thrown<noisemodel::MathError>(std::forward<F>(f));
}

}  // namespace testdb
