// The destinations of noisecalc's output.
#include "output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <span>

#include "atomic_file.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {

namespace {

// Writes all bytes to a file descriptor; the errno of a failure, or 0.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// An unnamed file in the folder of path (on the same disk as the file it becomes), or in the
// temporary folder where that folder takes none.
int unnamed_file(const std::string& path) {
  const std::filesystem::path p(path);
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : ".";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::FILE* file = std::tmpfile();
  if (!file) return -1;
  fd = ::dup(::fileno(file));
  std::fclose(file);
  return fd;
}

}  // namespace

Output::Output(const std::optional<std::string>& path, std::ostream& out) {
  if (!path || *path == "-") {
    stream_ = &out;
    return;
  }
  // The standard output by one of its names: written as the standard output, at its offset.
  if (*path == "/dev/stdout" || *path == "/dev/fd/1" || *path == "/proc/self/fd/1") {
    stream_ = &out;
    return;
  }
  path_ = *path;
  struct stat status {};
  // A pipe, a terminal or a device (after following links) is written directly: renaming a
  // file onto it would put a plain file in its place.
  // So is a name under /dev or /proc, which stands for a device or an open file.
  const bool special = path_.starts_with("/dev/") || path_.starts_with("/proc/");
  if (::stat(path_.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
      (special || !S_ISREG(status.st_mode))) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open it: " + noisetools::errno_text(errno));
    return;
  }
  spool_ = unnamed_file(path_);
  if (spool_ < 0) fail("cannot make a temporary file: " + noisetools::errno_text(errno));
}

Output::~Output() {
  if (fd_ >= 0) ::close(fd_);
  if (spool_ >= 0) ::close(spool_);
}

void Output::fail(const std::string& reason) {
  // Nothing more goes to a destination that failed.
  stream_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  if (spool_ >= 0) ::close(spool_);
  fd_ = spool_ = -1;
  throw OutputError(noisetools::write_failure(path_, reason));
}

void Output::fail_errno(int error) {
  fail(error != 0 ? noisetools::errno_text(error) : std::string("the write failed"));
}

void Output::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (stream_) {
    errno = 0;
    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*stream_) fail_errno(errno);
  } else if (fd_ >= 0) {
    if (const int error = write_all(fd_, bytes)) fail_errno(error);
  } else if (spool_ >= 0) {
    if (const int error = write_all(spool_, bytes)) fail_errno(error);
    spooled_ += bytes.size();
  } else {
    throw OutputError("the output is closed after an error");
  }
}

void Output::finish() {
  if (stream_) {
    errno = 0;
    stream_->flush();
    if (!*stream_) fail_errno(errno);
    return;
  }
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_errno(errno);
    return;
  }
  if (spool_ < 0) throw OutputError("the output is closed after an error");
  // The spooled bytes, copied by the kernel into a file written whole under a temporary name
  // and renamed onto the path.
  std::string reason;
  const bool written = noisetools::copy_file_atomically(path_, spool_, spooled_, reason);
  ::close(spool_);
  spool_ = -1;
  if (!written) fail(reason);
}

}  // namespace noisecalc
