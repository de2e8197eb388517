// The file kinds, their arrays, raw reading and the all-or-nothing writing of a file.
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace noisecoef {

namespace {

constexpr std::array<ArrayShape, 4> SEASON_ARRAYS = {{
    {"DECCOF", 3, {5, 12, 5}, 0},
    {"FRQCOF", 2, {14, 12, 1}, 300},
    {"MAPCOF", 3, {29, 16, 6}, 468},
    {"LINCOF", 2, {2, 6, 1}, 3252},
}};
constexpr std::array<ArrayShape, 1> VD_ARRAYS = {{{"VDCOF", 3, {5, 12, 2}, 0}}};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::size_t ArrayShape::size() const {
  std::size_t n = 1;
  for (int d = 0; d < rank; ++d) n *= static_cast<std::size_t>(dims[d]);
  return n;
}

std::size_t ArrayShape::position(std::span<const int> index) const {
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (int d = 0; d < rank; ++d) {
    offset += static_cast<std::size_t>(index[d] - 1) * stride;
    stride *= static_cast<std::size_t>(dims[d]);
  }
  return first + offset;
}

std::array<int, 3> ArrayShape::index_of(std::size_t offset) const {
  std::array<int, 3> index{1, 1, 1};
  for (int d = 0; d < rank; ++d) {
    const auto n = static_cast<std::size_t>(dims[d]);
    index[d] = static_cast<int>(offset % n) + 1;
    offset /= n;
  }
  return index;
}

std::span<const ArrayShape> arrays_of(FileKind kind) {
  if (kind == FileKind::season) return SEASON_ARRAYS;
  return VD_ARRAYS;
}

std::size_t values_of(FileKind kind) {
  return kind == FileKind::season ? noisemodel::COEFFS::VALUES : noisebw::VDCOF::VALUES;
}

std::string_view kind_name(FileKind kind) {
  return kind == FileKind::season ? "season file" : "Vd file";
}

std::optional<FileKind> kind_of_length(std::size_t bytes) {
  if (bytes == bytes_of(FileKind::season)) return FileKind::season;
  if (bytes == bytes_of(FileKind::vd)) return FileKind::vd;
  return std::nullopt;
}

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
  return "value " + std::to_string(position + 1);
}

std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path,
                                                     std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    reason = "is a folder, not a file";
    return std::nullopt;
  }
  if (!std::filesystem::exists(path, ec)) {
    reason = "no such file";
    return std::nullopt;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot be opened" + (errno != 0 ? ": " + errno_text(errno) : std::string());
    return std::nullopt;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

std::vector<std::uint32_t> words_from_bytes(std::span<const unsigned char> bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t n = 0; n < words.size(); ++n) {
    const unsigned char* b = bytes.data() + 4 * n;
    words[n] = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  return words;
}

std::vector<unsigned char> bytes_from_words(std::span<const std::uint32_t> words) {
  std::vector<unsigned char> bytes(4 * words.size());
  for (std::size_t n = 0; n < words.size(); ++n) {
    for (int k = 0; k < 4; ++k) bytes[4 * n + k] = static_cast<unsigned char>(words[n] >> (8 * k));
  }
  return bytes;
}

REAL real_of(std::uint32_t word) {
  return std::bit_cast<REAL>(word);
}
std::uint32_t word_of(REAL value) {
  return std::bit_cast<std::uint32_t>(value);
}

noisemodel::COEFFS coeffs_from_words(std::span<const std::uint32_t> words) {
  noisemodel::COEFFS c{};
  std::size_t n = 0;
  for (REAL& v : c.deccof) v = real_of(words[n++]);
  for (REAL& v : c.frqcof) v = real_of(words[n++]);
  for (REAL& v : c.mapcof) v = real_of(words[n++]);
  for (REAL& v : c.lincof) v = real_of(words[n++]);
  return c;
}

std::vector<std::uint32_t> words_from_coeffs(const noisemodel::COEFFS& coeffs) {
  std::vector<std::uint32_t> words;
  words.reserve(noisemodel::COEFFS::VALUES);
  for (REAL v : coeffs.deccof) words.push_back(word_of(v));
  for (REAL v : coeffs.frqcof) words.push_back(word_of(v));
  for (REAL v : coeffs.mapcof) words.push_back(word_of(v));
  for (REAL v : coeffs.lincof) words.push_back(word_of(v));
  return words;
}

noisebw::VDCOF vdcof_from_words(std::span<const std::uint32_t> words) {
  noisebw::VDCOF v{};
  for (std::size_t n = 0; n < v.values.size(); ++n) v.values[n] = real_of(words[n]);
  return v;
}

std::vector<std::uint32_t> words_from_vdcof(const noisebw::VDCOF& vdcof) {
  std::vector<std::uint32_t> words;
  for (REAL v : vdcof.values) words.push_back(word_of(v));
  return words;
}

bool write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                           std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    reason = "is a folder";
    return false;
  }
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string name(1, '.');
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  std::string temporary = (folder / name).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    reason = "cannot create a file in " + folder.string() + ": " + errno_text(errno);
    return false;
  }
  auto fail = [&](std::string what) {
    reason = std::move(what);
    ::unlink(temporary.c_str());
    return false;
  };
  // The temporary file is private to its maker; the finished file gets the permissions a new
  // file of this user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, static_cast<mode_t>(0666 & ~mask)) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot set the permissions: " + errno_text(error));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail("cannot write: " + errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot write to the disk: " + errno_text(error));
  }
  if (::close(fd) != 0) return fail("cannot close: " + errno_text(errno));
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail("cannot rename the finished file onto it: " + errno_text(errno));
  }
  return true;
}

}  // namespace noisecoef
