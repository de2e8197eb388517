/// \file
/// The season coefficient data base: the shapes of its arrays, the record COEFFS, the file
/// names, the byte order of the files and the loaders.
///
/// A season file (ISCOF1 to ISCOF4) is a headerless stream of 3264 little-endian REALs, 13056
/// bytes: DECCOF(5,12,5), FRQCOF(14,12), MAPCOF(29,16,6) and LINCOF(2,6), one after the other,
/// each with its first index varying fastest. The position of every element in the file and in
/// COEFFS follows from these shapes alone. The accessors take 1-based indices as the formulas
/// write them: DECCOF(i, column, q), FRQCOF(i, column), MAPCOF(j, k, IB), LINCOF(i, IB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "noisemodel/real.hpp"

namespace noisemodel {

/// \cond INTERNAL
/// One named array of a coefficient file: its dimensions (1 to 3 of them, the first varying
/// fastest; unused ones are 1) and the position of its first value in the file, counted in
/// values.
struct ArrayShape {
  std::string_view name;    ///< The array's name in the domain (DECCOF, ...).
  int rank;                 ///< The number of its dimensions, 1 to 3.
  std::array<int, 3> dims;  ///< The extent of every dimension, unused ones 1.
  std::size_t first;        ///< The position of its first value in the file, in values.

  /// The number of its values.
  constexpr std::size_t size() const {
    return static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]) *
           static_cast<std::size_t>(dims[2]);
  }
  /// The position in the file of the value after the array.
  constexpr std::size_t end() const { return first + size(); }
  /// The offset from the array's first value of the element with 1-based indices (i, j, k).
  constexpr std::size_t element(int i, int j = 1, int k = 1) const {
    return static_cast<std::size_t>((i - 1) + dims[0] * ((j - 1) + dims[1] * (k - 1)));
  }
  /// The position in the file of the element with the given 1-based indices (rank of them).
  std::size_t position(std::span<const int> index) const;
  /// The 1-based indices of the element at position first + offset.
  std::array<int, 3> index_of(std::size_t offset) const;
};

/// The arrays of a season file, in file order.
///@{
inline constexpr ArrayShape DECCOF_SHAPE{"DECCOF", 3, {5, 12, 5}, 0};
inline constexpr ArrayShape FRQCOF_SHAPE{"FRQCOF", 2, {14, 12, 1}, DECCOF_SHAPE.end()};
inline constexpr ArrayShape MAPCOF_SHAPE{"MAPCOF", 3, {29, 16, 6}, FRQCOF_SHAPE.end()};
inline constexpr ArrayShape LINCOF_SHAPE{"LINCOF", 2, {2, 6, 1}, MAPCOF_SHAPE.end()};
///@}
/// The four arrays of a season file, in file order.
inline constexpr std::array<ArrayShape, 4> SEASON_ARRAYS = {DECCOF_SHAPE, FRQCOF_SHAPE,
                                                            MAPCOF_SHAPE, LINCOF_SHAPE};

/// The bytes of one REAL in a coefficient file.
inline constexpr std::size_t REAL_BYTES = 4;
/// \endcond

/// The coefficients of one season file, in the four arrays of the file.
struct COEFFS {
  static constexpr std::size_t VALUES = LINCOF_SHAPE.end();  ///< REALs in a season file, 3264.
  static constexpr std::size_t BYTES = REAL_BYTES * VALUES;  ///< Bytes of a season file, 13056.

  std::array<REAL, DECCOF_SHAPE.size()> deccof{};  ///< DECCOF(5,12,5), first index fastest.
  std::array<REAL, FRQCOF_SHAPE.size()> frqcof{};  ///< FRQCOF(14,12).
  std::array<REAL, MAPCOF_SHAPE.size()> mapcof{};  ///< MAPCOF(29,16,6).
  std::array<REAL, LINCOF_SHAPE.size()> lincof{};  ///< LINCOF(2,6).

  /// The elements with 1-based indices, as the formulas write them.
  ///@{
  REAL& DECCOF(int i, int j, int k) { return deccof[DECCOF_SHAPE.element(i, j, k)]; }
  REAL DECCOF(int i, int j, int k) const { return deccof[DECCOF_SHAPE.element(i, j, k)]; }
  REAL& FRQCOF(int i, int j) { return frqcof[FRQCOF_SHAPE.element(i, j)]; }
  REAL FRQCOF(int i, int j) const { return frqcof[FRQCOF_SHAPE.element(i, j)]; }
  REAL& MAPCOF(int i, int j, int k) { return mapcof[MAPCOF_SHAPE.element(i, j, k)]; }
  REAL MAPCOF(int i, int j, int k) const { return mapcof[MAPCOF_SHAPE.element(i, j, k)]; }
  REAL& LINCOF(int i, int j) { return lincof[LINCOF_SHAPE.element(i, j)]; }
  REAL LINCOF(int i, int j) const { return lincof[LINCOF_SHAPE.element(i, j)]; }
  ///@}

  /// The four arrays in file order.
  ///@{
  std::array<std::span<REAL>, 4> arrays() { return {deccof, frqcof, mapcof, lincof}; }
  std::array<std::span<const REAL>, 4> arrays() const { return {deccof, frqcof, mapcof, lincof}; }
  ///@}
};

/// The season files by file number 1 to 4.
inline constexpr std::array<std::string_view, 4> COEFFILE = {"ISCOF1", "ISCOF2", "ISCOF3",
                                                             "ISCOF4"};

/// \cond INTERNAL
/// The 32-bit word of a REAL from its four bytes in a file (least significant byte first), and
/// the four bytes of a word.
///@{
std::uint32_t word_from_file(std::span<const std::byte, REAL_BYTES> bytes);
void word_to_file(std::uint32_t word, std::span<std::byte, REAL_BYTES> bytes);
///@}

/// Fills the arrays of a table from the REALs of file bytes, in file order; the bytes hold at
/// least as many values as the arrays.
void reals_from_file(std::span<const std::byte> bytes, std::span<const std::span<REAL>> arrays);
/// The file bytes of the arrays of a table, in file order.
void reals_to_file(std::span<const std::span<const REAL>> arrays, std::span<std::byte> bytes);

/// Reads the first bytes.size() bytes of a file opened for reading only, never created: 0 when
/// all of them were read, negative when the file ended first or does not exist, positive when
/// it cannot be opened or read. open_error, when given, receives the error number of a failed
/// opening (0 when it opened), so that a caller can tell a missing file from a forbidden one.
INT read_file_start(const std::filesystem::path& file, std::span<std::byte> bytes,
                    int* open_error = nullptr);

/// A table of a data base file (COEFFS or VDCOF, with BYTES and its arrays in file order)
/// filled from the first BYTES bytes, from the first BYTES bytes of a file, and its file bytes.
///@{
template <class Table>
INT load_table(std::span<const std::byte> bytes, Table& table) {
  if (bytes.size() < Table::BYTES) return -1;
  reals_from_file(bytes, table.arrays());
  return 0;
}
template <class Table>
INT load_table(const std::filesystem::path& file, Table& table) {
  std::array<std::byte, Table::BYTES> bytes{};
  const INT status = read_file_start(file, bytes);
  if (status != 0) return status;
  return load_table(std::span<const std::byte>(bytes), table);
}
template <class Table>
std::array<std::byte, Table::BYTES> table_bytes(const Table& table) {
  std::array<std::byte, Table::BYTES> bytes{};
  reals_to_file(table.arrays(), bytes);
  return bytes;
}
///@}
/// \endcond

/// The load statuses: 0 the table was filled whole; negative the bytes (or the file) ended
/// before the table was full, or the file is missing; positive the file cannot be read.
///
/// Fills coeffs from the first 13056 bytes; longer input loads its first 13056 bytes.
INT load_coeffs(std::span<const std::byte> bytes, COEFFS& coeffs);
/// Fills coeffs from the first 13056 bytes of the file. A missing file is negative and is not
/// created; a file that cannot be opened or read (a folder of that name) is positive.
INT load_coeffs(const std::filesystem::path& file, COEFFS& coeffs);

/// The file bytes of coeffs, as a season file holds them.
std::array<std::byte, COEFFS::BYTES> file_bytes(const COEFFS& coeffs);

}  // namespace noisemodel
