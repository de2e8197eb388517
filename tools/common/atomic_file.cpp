// The all-or-nothing writing of a file.
#include "atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "noisemodel/signals_held.hpp"

namespace noisetools {

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

namespace {

// While a temporary file exists: SIGINT, SIGTERM and SIGHUP are held back, so that they act
// (with their usual effect) only once the temporary file has been renamed or removed, and
// SIGXFSZ is ignored, so that a write past a file-size limit fails and is reported instead of
// ending the program with the temporary file in place.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
  }
  // The terminal's signals are released after the disposition of SIGXFSZ is restored.
  ~TemporaryFileGuard() { ::sigaction(SIGXFSZ, &file_size_, nullptr); }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
  const noisemodel::TerminalSignalsHeld held_;  // first in, last out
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

}  // namespace noisetools
