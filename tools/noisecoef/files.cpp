// The file kinds, their arrays, raw reading and the all-or-nothing writing of a file.
#include "files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace noisecoef {

namespace {

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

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

std::optional<FileKind> kind_of_name(std::string_view file_name) {
  for (std::size_t n = 0; n < DATABASE_FILES.size(); ++n) {
    if (file_name == DATABASE_FILES[n]) return n < 4 ? FileKind::season : FileKind::vd;
  }
  return std::nullopt;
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

namespace {

// A file opened for reading, or an empty optional and the reason.
std::optional<std::ifstream> open_for_reading(const std::filesystem::path& path,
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
  return in;
}

// Reads up to size bytes into data; the number read.
std::size_t read_some(std::ifstream& in, unsigned char* data, std::size_t size) {
  in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

constexpr std::size_t PIECE = 1 << 16;

}  // namespace

std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path,
                                                     std::string& reason) {
  auto in = open_for_reading(path, reason);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(*in)),
                                   std::istreambuf_iterator<char>());
  if (in->bad()) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

std::optional<FileStart> read_start(const std::filesystem::path& path, std::size_t limit,
                                    std::string& reason) {
  auto in = open_for_reading(path, reason);
  if (!in) return std::nullopt;
  FileStart f;
  f.bytes.resize(limit);
  f.bytes.resize(read_some(*in, f.bytes.data(), limit));
  f.length = f.bytes.size();
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && std::filesystem::is_regular_file(path, ec)) {
    f.length = std::max<std::uintmax_t>(size, f.length);
  } else {
    // A pipe or a device: the rest is counted as it is read.
    std::vector<unsigned char> piece(PIECE);
    while (*in) f.length += read_some(*in, piece.data(), piece.size());
  }
  if (in->bad()) {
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
    if (n_a != n_b || !std::equal(piece_a.begin(), piece_a.begin() + n_a, piece_b.begin())) {
      return false;
    }
    if (n_a < PIECE) return !in_a.bad() && !in_b.bad();
  }
}

std::vector<std::uint32_t> words_from_bytes(std::span<const unsigned char> bytes) {
  const std::span<const std::byte> file = std::as_bytes(bytes);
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
  return std::bit_cast<REAL>(word);
}
std::uint32_t word_of(REAL value) {
  return std::bit_cast<std::uint32_t>(value);
}

noisemodel::COEFFS coeffs_from_words(std::span<const std::uint32_t> words) {
  noisemodel::COEFFS c{};
  std::size_t n = 0;
  for (const std::span<REAL> array : c.arrays()) {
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

namespace {

// While a temporary file exists: SIGINT, SIGTERM and SIGHUP are held back, so that they act
// (with their usual effect) only once the temporary file has been renamed or removed, and
// SIGXFSZ is ignored, so that a write past a file-size limit fails and is reported instead of
// ending the program with the temporary file in place.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &held, &mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
  }
  ~TemporaryFileGuard() {
    ::sigaction(SIGXFSZ, &file_size_, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
  sigset_t mask_{};
  struct sigaction file_size_ {};
};

// The file a path names once symbolic links are followed (a link's relative target is taken
// from the link's folder); the file itself need not exist, but its folder must.
std::optional<std::filesystem::path> file_behind(const std::filesystem::path& path,
                                                 std::string& reason) {
  std::filesystem::path p = path;
  bool linked = false;
  for (int depth = 0;; ++depth) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) break;
    if (depth == 40) {
      reason = "too many levels of symbolic links";
      return std::nullopt;
    }
    const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) {
      reason = "cannot read the symbolic link: " + ec.message();
      return std::nullopt;
    }
    p = target.is_absolute() ? target : p.parent_path() / target;
    linked = true;
  }
  const std::filesystem::path folder =
      p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    reason = linked ? "is a symbolic link into a missing folder: " + p.string()
                    : "no such folder: " + folder.string();
    return std::nullopt;
  }
  if (std::filesystem::is_directory(p, ec)) {
    reason = linked ? "is a symbolic link to a folder: " + p.string() : "is a folder";
    return std::nullopt;
  }
  // Only a plain file is replaced: a device such as /dev/null, a pipe or a socket stays what it
  // is (renaming a file onto it would put a plain file in its place).
  const std::filesystem::file_status status = std::filesystem::status(p, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    const std::string what = "not a plain file but a device, a pipe or a socket";
    reason = linked ? "is a symbolic link to " + p.string() + ", which is " + what : "is " + what;
    return std::nullopt;
  }
  // A write-protected file is protected from being replaced, too.
  if (std::filesystem::exists(p, ec) && ::access(p.c_str(), W_OK) != 0) {
    reason = "is write-protected";
    return std::nullopt;
  }
  return p;
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                           std::string& reason) {
  const auto target = file_behind(path, reason);
  if (!target) return false;
  const std::filesystem::path folder =
      target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
  std::string name(1, '.');
  name += target->filename().string();
  name += ".tmp-XXXXXX";
  std::string temporary = (folder / name).string();

  const TemporaryFileGuard guard;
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
  // The temporary file is private to its maker; the finished file gets the permissions of the
  // file it replaces, or those a new file of this user would get.
  mode_t mode = 0;
  struct stat existing {};
  if (::stat(target->c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  if (::fchmod(fd, mode) != 0) {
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
  if (std::rename(temporary.c_str(), target->c_str()) != 0) {
    return fail("cannot rename the finished file onto it: " + errno_text(errno));
  }
  return true;
}

}  // namespace noisecoef
