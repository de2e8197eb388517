// The two kinds of coefficient file as the toolkit sees them: a season file (ISCOF1 to ISCOF4,
// 3264 REALs) and a Vd file (VDCOF1 to VDCOF4, 120 REALs), both headerless streams of
// little-endian 32-bit values. The toolkit handles a file as its raw 32-bit words, so that a
// value which is not a finite number keeps its exact bit pattern through every operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.hpp"
#include "noisemodel/coefficients.hpp"
#include "noisemodel/vd.hpp"

namespace noisecoef {

using noisemodel::INT;
using noisemodel::REAL;

enum class FileKind { season, vd };

using noisemodel::ArrayShape;

// The arrays of a file kind, in file order.
std::span<const ArrayShape> arrays_of(FileKind kind);
// The number of values (and the number of bytes) of a file of the kind.
std::size_t values_of(FileKind kind);
inline std::size_t bytes_of(FileKind kind) {
  return 4 * values_of(kind);
}
std::string_view kind_name(FileKind kind);
// The kind of a file of this many bytes, if it has the length of one.
std::optional<FileKind> kind_of_length(std::size_t bytes);
// The kind of a file by its name in a data base folder: ISCOF1 to ISCOF4 or VDCOF1 to VDCOF4.
std::optional<FileKind> kind_of_name(std::string_view file_name);

// The element at a file position, written as the arrays are written in the model:
// "MAPCOF(3,16,2)".
std::string element_name(FileKind kind, std::size_t position);

// The eight files of a data base, season files first.
inline constexpr std::array<std::string_view, 8> DATABASE_FILES = {
    noisemodel::COEFFILE[0],  noisemodel::COEFFILE[1],  noisemodel::COEFFILE[2],
    noisemodel::COEFFILE[3],  noisemodel::VDCOFFILE[0], noisemodel::VDCOFFILE[1],
    noisemodel::VDCOFFILE[2], noisemodel::VDCOFFILE[3]};

// Writes a coefficient file whole or not at all (noisetools::write_file_atomically); the
// writer's notes and a failure go to err as the tool's messages ("noisecoef: cannot write ...").
bool write_coefficient_file(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                            std::ostream& err);

// A whole file as raw bytes, of at most limit bytes (a longer file, or a pipe that gives more, is
// refused unread beyond the limit; a device is refused unread). Empty optional and a reason when
// it cannot be read.
std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path,
                                                     std::string& reason,
                                                     std::size_t limit = SIZE_MAX);

// The start of a file of the data base as the programs read it, at most limit bytes, and the
// length of the whole file by its status, never held: a file of any length needs no more memory
// than its data base. The file must be a regular file once links are followed (a device, a pipe
// or a socket is refused without being read). Empty optional and a reason when it cannot be
// read.
struct FileStart {
  std::vector<unsigned char> bytes;
  std::uintmax_t length = 0;
};
std::optional<FileStart> read_start(const std::filesystem::path& path, std::size_t limit,
                                    std::string& reason);

// Whether two files hold the same bytes from offset on; both are read piece by piece.
bool same_bytes_after(const std::filesystem::path& a, const std::filesystem::path& b,
                      std::uintmax_t offset);

// Little-endian bytes to 32-bit words and back (the bytes are a whole number of words).
std::vector<std::uint32_t> words_from_bytes(std::span<const unsigned char> bytes);
std::vector<unsigned char> bytes_from_words(std::span<const std::uint32_t> words);

REAL real_of(std::uint32_t word);
std::uint32_t word_of(REAL value);

// The words of a season file as COEFFS, and back; the words of a Vd file as VDCOF, and back.
noisemodel::COEFFS coeffs_from_words(std::span<const std::uint32_t> words);
std::vector<std::uint32_t> words_from_coeffs(const noisemodel::COEFFS& coeffs);
noisemodel::VDCOF vdcof_from_words(std::span<const std::uint32_t> words);
std::vector<std::uint32_t> words_from_vdcof(const noisemodel::VDCOF& vdcof);

}  // namespace noisecoef
