// The file kinds, their arrays and the raw reading of a file.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "text.hpp"

namespace noisecoef {

using noisetools::errno_text;

// Every kind other than season falls through to the Vd arrays, so a third kind would need its own
// case here and in values_of and kind_name.
std::span<const ArrayShape> arrays_of(FileKind kind) {
  if (kind == FileKind::season) return noisemodel::SEASON_ARRAYS;
  return noisemodel::VD_ARRAYS;
}

std::size_t values_of(FileKind kind) {
  return kind == FileKind::season ? noisemodel::COEFFS::VALUES : noisemodel::VDCOF::VALUES;
}

std::string_view kind_name(FileKind kind) {
  return kind == FileKind::season ? "season file" : "Vd file";
}

// Takes a bare file name, not a path, and compares it exactly, case included.
std::optional<FileKind> kind_of_name(std::string_view file_name) {
  for (std::size_t n = 0; n < DATABASE_FILES.size(); ++n) {
    // The position stands for the kind: indices 0 to 3 are season files because DATABASE_FILES
    // lists those first. Reordering that array would break this test.
    if (file_name == DATABASE_FILES[n]) return n < 4 ? FileKind::season : FileKind::vd;
  }
  return std::nullopt;
}

// A season file has 4 * 3264 = 13056 bytes and a Vd file 4 * 120 = 480, so a length fits one kind
// at most.
std::optional<FileKind> kind_of_length(std::size_t bytes) {
  if (bytes == bytes_of(FileKind::season)) return FileKind::season;
  if (bytes == bytes_of(FileKind::vd)) return FileKind::vd;
  return std::nullopt;
}

// position counts values from 0 over the whole file; subtracting the array's first position gives
// the offset that index_of turns into subscripts.
std::string element_name(FileKind kind, std::size_t position) {
  for (const ArrayShape& a : arrays_of(kind)) {
    if (position < a.first || position >= a.first + a.size()) continue;
    const auto index = a.index_of(position - a.first);
    std::string name(a.name);
    name += '(';
    for (int d = 0; d < a.rank; ++d) {
      if (d > 0) name += ',';
      name += std::to_string(index[d]);
    }
    name += ')';
    return name;
  }
  // A position past the last array gets a plain number counted from 1: position 3264 of a season
  // file gives "value 3265".
  return "value " + std::to_string(position + 1);
}

bool write_coefficient_file(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                            std::ostream& err) {
  std::string reason;
  noisetools::Notes notes;
  const bool written = noisetools::write_file_atomically(path, bytes, reason, &notes);
  for (const std::string& note : notes) err << "noisecoef: note: " << note << '\n';
  if (!written) err << "noisecoef: " << noisetools::write_failure(path, reason) << '\n';
  return written;
}

namespace {

// A file opened for reading, or an empty optional and the reason.
std::optional<std::ifstream> open_for_reading(const std::filesystem::path& path,
                                              std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    reason = "is a folder, not a file";
    return std::nullopt;
  }
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    reason = "no such file";
    return std::nullopt;
  }
  // A device (a terminal, /dev/zero) is no text or data file and may never end; a pipe is read
  // up to the reader's limit.
  if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status)) {
    reason = "is a device, not a file";
    return std::nullopt;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot be opened" + (errno != 0 ? ": " + errno_text(errno) : std::string());
    return std::nullopt;
  }
  return in;
}

// Reads up to size bytes into data; the number read.
std::size_t read_some(std::ifstream& in, unsigned char* data, std::size_t size) {
  // Reaching the end sets the stream's fail bit, yet gcount still gives the bytes of the last,
  // short piece.
  in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

constexpr std::size_t PIECE = 1 << 16;

}  // namespace

std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path,
                                                     std::string& reason, std::size_t limit) {
  auto in = open_for_reading(path, reason);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> piece(PIECE);
  while (*in) {
    const std::size_t n = read_some(*in, piece.data(), piece.size());
    // bytes never grows beyond limit, so the subtraction cannot wrap, whereas a sum could overflow
    // with the default limit SIZE_MAX. With limit 100000 and one full piece of 65536 held, a next
    // piece of more than 34464 bytes is refused.
    if (n > limit - bytes.size()) {
      reason = "is longer than " + std::to_string(limit) + " bytes, the most that is read";
      return std::nullopt;
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The normal end of a file also sets the fail bit, so only the bad bit tells a real read error.
  if (in->bad()) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

std::optional<FileStart> read_start(const std::filesystem::path& path, std::size_t limit,
                                    std::string& reason) {
  // Opened without waiting for a writer, so that a pipe is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may change errno.
    const int error = errno;
    reason = error == ENOENT ? "no such file" : "cannot be opened: " + errno_text(error);
    return std::nullopt;
  }
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    // A data base file is a regular file; a device such as /dev/zero would never end.
    reason = S_ISDIR(s.st_mode) ? "is a folder, not a file"
                                : "is a device, a pipe or a socket, not a regular file (a data "
                                  "base file is one)";
    return std::nullopt;
  }
  FileStart f;
  f.length = static_cast<std::uintmax_t>(s.st_size);
  // The minimum is taken in the wider type before narrowing, so the result fits size_t. With limit
  // 13056, a file of 20000 bytes yields 13056 bytes and length 20000, by which fit_command refuses
  // it.
  f.bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(limit, f.length)));
  std::size_t done = 0;
  bool failed = false;
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full,
  // the file ends or an error occurs; a call interrupted by a signal is repeated.
  while (done < f.bytes.size()) {
    const ssize_t n = ::read(fd, f.bytes.data() + done, f.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that shrank meanwhile is taken as it was read.
  if (done < f.bytes.size()) f.length = done;
  // Drops the zeros that resize put where no byte was read.
  f.bytes.resize(done);
  if (failed) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return f;
}

bool same_bytes_after(const std::filesystem::path& a, const std::filesystem::path& b,
                      std::uintmax_t offset) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  in_a.seekg(static_cast<std::streamoff>(offset));
  in_b.seekg(static_cast<std::streamoff>(offset));
  std::vector<unsigned char> piece_a(PIECE), piece_b(PIECE);
  while (true) {
    const std::size_t n_a = read_some(in_a, piece_a.data(), PIECE);
    const std::size_t n_b = read_some(in_b, piece_b.data(), PIECE);
    // The counts are compared first, so std::equal looks only at bytes just read from both files.
    if (n_a != n_b || !std::equal(piece_a.begin(), piece_a.begin() + n_a, piece_b.begin())) {
      return false;
    }
    // A short piece ends both files at the same place, unless a read error cut it short, hence the
    // test of the bad bits. Files ending exactly on a piece boundary take one more round, with 0
    // bytes each.
    if (n_a < PIECE) return !in_a.bad() && !in_b.bad();
  }
}

std::vector<std::uint32_t> words_from_bytes(std::span<const unsigned char> bytes) {
  const std::span<const std::byte> file = std::as_bytes(bytes);
  // The division rounds down: bytes after the last whole word are ignored.
  std::vector<std::uint32_t> words(bytes.size() / noisemodel::REAL_BYTES);
  for (std::size_t n = 0; n < words.size(); ++n) {
    words[n] = noisemodel::word_from_file(
        file.subspan(noisemodel::REAL_BYTES * n).first<noisemodel::REAL_BYTES>());
  }
  return words;
}

std::vector<unsigned char> bytes_from_words(std::span<const std::uint32_t> words) {
  std::vector<unsigned char> bytes(noisemodel::REAL_BYTES * words.size());
  const std::span<std::byte> file = std::as_writable_bytes(std::span<unsigned char>(bytes));
  for (std::size_t n = 0; n < words.size(); ++n) {
    noisemodel::word_to_file(
        words[n], file.subspan(noisemodel::REAL_BYTES * n).first<noisemodel::REAL_BYTES>());
  }
  return bytes;
}

REAL real_of(std::uint32_t word) {
  // Copies the bits without a numeric conversion, which keeps the pattern of a NaN; it compiles
  // only while REAL has 32 bits.
  return std::bit_cast<REAL>(word);
}
std::uint32_t word_of(REAL value) {
  return std::bit_cast<std::uint32_t>(value);
}

// words must hold at least COEFFS::VALUES entries, as nothing here checks it; fit_command compares
// the file's length first.
noisemodel::COEFFS coeffs_from_words(std::span<const std::uint32_t> words) {
  noisemodel::COEFFS c{};
  std::size_t n = 0;
  for (const std::span<REAL> array : c.arrays()) {
    // n runs on across the arrays, so the order of arrays() decides which word goes where.
    // words_from_coeffs walks the same order, which makes the two inverse.
    for (REAL& v : array) v = real_of(words[n++]);
  }
  return c;
}

std::vector<std::uint32_t> words_from_coeffs(const noisemodel::COEFFS& coeffs) {
  std::vector<std::uint32_t> words;
  words.reserve(noisemodel::COEFFS::VALUES);
  for (const std::span<const REAL> array : coeffs.arrays()) {
    for (REAL v : array) words.push_back(word_of(v));
  }
  return words;
}

// Needs at least as many words as VDCOF has values; further words are ignored.
noisemodel::VDCOF vdcof_from_words(std::span<const std::uint32_t> words) {
  noisemodel::VDCOF v{};
  for (std::size_t n = 0; n < v.values.size(); ++n) v.values[n] = real_of(words[n]);
  return v;
}

std::vector<std::uint32_t> words_from_vdcof(const noisemodel::VDCOF& vdcof) {
  std::vector<std::uint32_t> words;
  for (REAL v : vdcof.values) words.push_back(word_of(v));
  return words;
}

}  // namespace noisecoef
