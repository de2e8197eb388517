// The season coefficient data base: array positions, the byte order of the files, reading the
// start of a file and the season loaders.
#include "noisemodel/coefficients.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <string>

namespace noisemodel {
namespace {

// Closes the descriptor when the read is over, whatever its outcome.
struct Descriptor {
  int fd = -1;
  // Needed for "Descriptor in;": declaring the copy constructor, even as deleted, suppresses the
  // implicit default one.
  Descriptor() = default;
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Indices count from 1 and the first runs fastest. With dims 5 and 4, index (3, 2) gives 2 + 1 * 5
// = 7, added to first.
std::size_t ArrayShape::position(std::span<const int> index) const {
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (int d = 0; d < rank; ++d) {
    offset += static_cast<std::size_t>(index[d] - 1) * stride;
    stride *= static_cast<std::size_t>(dims[d]);
  }
  return first + offset;
}

// Undoes position, but for an offset that excludes first: 7 with dims 5 and 4 gives (3, 2).
// Dimensions beyond the rank stay 1.
std::array<int, 3> ArrayShape::index_of(std::size_t offset) const {
  std::array<int, 3> index{1, 1, 1};
  for (int d = 0; d < rank; ++d) {
    const auto n = static_cast<std::size_t>(dims[d]);
    index[d] = static_cast<int>(offset % n) + 1;
    offset /= n;
  }
  return index;
}

// Files hold the lowest byte first; shifting makes this independent of the processor's byte order.
// 00 00 80 3F gives 0x3F800000, the REAL 1.0.
std::uint32_t word_from_file(std::span<const std::byte, REAL_BYTES> bytes) {
  std::uint32_t word = 0;
  for (std::size_t k = 0; k < REAL_BYTES; ++k) {
    word |= std::to_integer<std::uint32_t>(bytes[k]) << (8 * k);
  }
  return word;
}

void word_to_file(std::uint32_t word, std::span<std::byte, REAL_BYTES> bytes) {
  for (std::size_t k = 0; k < REAL_BYTES; ++k) {
    bytes[k] = static_cast<std::byte>((word >> (8 * k)) & 0xFFU);
  }
}

// The arrays follow one another without gaps, in the order given. The caller must supply
// REAL_BYTES for every element, as the length is not checked.
void reals_from_file(std::span<const std::byte> bytes, std::span<const std::span<REAL>> arrays) {
  std::size_t at = 0;
  for (const std::span<REAL> array : arrays) {
    for (REAL& value : array) {
      value = std::bit_cast<REAL>(word_from_file(bytes.subspan(at).first<REAL_BYTES>()));
      at += REAL_BYTES;
    }
  }
}

void reals_to_file(std::span<const std::span<const REAL>> arrays, std::span<std::byte> bytes) {
  std::size_t at = 0;
  for (const std::span<const REAL> array : arrays) {
    for (const REAL value : array) {
      word_to_file(std::bit_cast<std::uint32_t>(value), bytes.subspan(at).first<REAL_BYTES>());
      at += REAL_BYTES;
    }
  }
}

INT load_coeffs(std::span<const std::byte> bytes, COEFFS& coeffs) {
  return load_table(bytes, coeffs);
}

INT load_coeffs(const std::filesystem::path& file, COEFFS& coeffs) {
  return load_table(file, coeffs);
}

std::array<std::byte, COEFFS::BYTES> file_bytes(const COEFFS& coeffs) {
  return table_bytes(coeffs);
}

// Returns 0 when bytes is filled, -1 for a missing or short file, and 1 for other errors.
// open_error tells the -1 cases apart: ENOENT if missing, 0 if short. Anything after the requested
// bytes is ignored.
INT read_file_start(const std::filesystem::path& file, std::span<std::byte> bytes,
                    int* open_error) {
  if (open_error != nullptr) *open_error = 0;
  Descriptor in;
  // Opened for reading only: a missing file stays missing.
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    const int error = errno;
    if (open_error != nullptr) *open_error = error;
    return error == ENOENT ? -1 : 1;
  }
  std::size_t got = 0;
  // One read may deliver less than asked, so reading continues where it stopped.
  while (got < bytes.size()) {
    const ssize_t n = ::read(in.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;  // a read error, for example a folder of that name
    }
    if (n == 0) return -1;  // the file ended early
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace noisemodel
