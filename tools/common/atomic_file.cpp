// Output files written whole or not at all, and sets of them written all or nothing.
#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"

namespace noisetools {

struct TerminalHold {
  const noisemodel::TerminalSignalsHeld held;
};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

namespace {

namespace fs = std::filesystem;

// The longest path a reason shows whole.
constexpr std::size_t PATH_LIMIT = 1024;

std::string shown_path(const fs::path& path) {
  return noisemodel::shown(path.string(), PATH_LIMIT);
}

// When the present run began: a temporary file older than this, and no longer locked, was left
// by a run that ended before it finished.
const timespec RUN_START = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool before_run_start(const struct stat& s) {
  return s.st_mtim.tv_sec < RUN_START.tv_sec ||
         (s.st_mtim.tv_sec == RUN_START.tv_sec && s.st_mtim.tv_nsec < RUN_START.tv_nsec);
}

fs::path folder_of(const fs::path& p) {
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// Whether the kernel would follow the link at path in its folder: in a sticky, world-writable
// folder only a link of the user or of the folder's owner is followed. Empty when it would,
// else why not.
std::string link_refused(const fs::path& link, const struct stat& link_status) {
  struct stat folder {};
  if (::stat(folder_of(link).c_str(), &folder) != 0) return {};
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || link_status.st_uid == ::geteuid() || link_status.st_uid == folder.st_uid) {
    return {};
  }
  return "is a symbolic link " + shown_path(link) + " in the shared folder " +
         shown_path(folder_of(link)) + " that belongs to another user (uid " +
         std::to_string(link_status.st_uid) + "); it is not followed";
}

// What a path names once symbolic links are followed as the kernel would follow them.
struct Destination {
  fs::path file;  // the regular (or new) file behind the links
  bool direct = false;
};

std::optional<Destination> destination_of(const fs::path& path, std::string& reason) {
  fs::path p = path;
  bool linked = false;
  for (int depth = 0;; ++depth) {
    struct stat s {};
    if (::lstat(p.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) break;
    if (depth == 40) {
      reason = "too many levels of symbolic links";
      return std::nullopt;
    }
    const std::string refused = link_refused(p, s);
    if (!refused.empty()) {
      reason = refused;
      return std::nullopt;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) {
      reason = "cannot read the symbolic link " + shown_path(p) + ": " + ec.message();
      return std::nullopt;
    }
    const fs::path next = target.is_absolute() ? target : folder_of(p) / target;
    struct stat ignored {};
    // A link the host makes up (/proc/self/fd/1 of a pipe) names nothing further.
    if (::lstat(next.c_str(), &ignored) != 0 && ::stat(p.c_str(), &ignored) == 0) break;
    p = next;
    linked = true;
  }
  struct stat s {};
  if (::stat(path.c_str(), &s) == 0) {
    if (S_ISDIR(s.st_mode)) {
      reason = linked ? "is a symbolic link to a folder: " + shown_path(p) : "is a folder";
      return std::nullopt;
    }
    // A pipe, a terminal or a device is written where it is: renaming a file onto it would put
    // a plain file in its place.
    if (!S_ISREG(s.st_mode)) return Destination{path, true};
  }
  const fs::path folder = folder_of(p);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    reason = linked ? "is a symbolic link into a missing folder: " + shown_path(p)
                    : "no such folder: " + shown_path(folder);
    return std::nullopt;
  }
  // A write-protected file is protected from being replaced, too.
  if (::lstat(p.c_str(), &s) == 0 && ::access(p.c_str(), W_OK) != 0) {
    reason = "is write-protected";
    return std::nullopt;
  }
  return Destination{p, false};
}

// The temporary names of a file: ".NAME.tmp-" and six characters.
std::string temporary_prefix(const fs::path& file) {
  std::string prefix(1, '.');
  prefix += file.filename().string();
  prefix += ".tmp-";
  return prefix;
}

// The lock of a temporary file that says it is alive: a write lock of the whole file held by
// its open file (not by the process, so that no other descriptor's close drops it). A record
// lock, not a whole-file one: the HDF5 library takes one of those on the file it writes, here
// the temporary file itself. Needs fd open for writing; false when it cannot be had now.
bool lock_alive(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether no run holds the lock of a temporary file, tested by a read lock, which fd (open for
// reading) keeps until it is closed.
bool not_alive(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes the stale partial outputs of file: temporary files of this user older than the run
// and no longer locked by the run that made them.
void remove_stale_outputs(const fs::path& file, Notes* notes) {
  const std::string prefix = temporary_prefix(file);
  std::error_code ec;
  for (fs::directory_iterator it(folder_of(file), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat s {};
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_uid == ::geteuid() &&
        before_run_start(s) && not_alive(fd) && ::unlink(it->path().c_str()) == 0 &&
        notes != nullptr) {
      notes->push_back("removed " + shown_path(it->path()) + ", a partial output of " +
                       shown_path(file) + " left by an earlier run that did not finish");
    }
    ::close(fd);
  }
}

}  // namespace

OutputFile::OutputFile(const fs::path& path, Notes* notes) {
  const auto destination = destination_of(path, reason_);
  if (!destination) return;
  target_ = destination->file;
  if (destination->direct) {
    direct_ = true;
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) reason_ = "cannot be opened for writing: " + errno_text(errno);
    return;
  }
  remove_stale_outputs(target_, notes);
  const fs::path folder = folder_of(target_);
  temporary_ = (folder / (temporary_prefix(target_) + "XXXXXX")).string();
  hold_ = std::make_unique<TerminalHold>();
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temporary_.clear();
    fail("cannot create a file in " + shown_path(folder) + ": " + errno_text(errno));
    return;
  }
  // Locked for as long as the temporary file lives, so that no other run takes it for stale.
  lock_ = ::dup(fd_);
  if (lock_ < 0 || !lock_alive(lock_)) {
    fail("cannot lock the temporary file: " + errno_text(errno));
    return;
  }
  // The temporary file is private to its maker; the finished file gets the permissions of the
  // file it replaces, or those a new file of this user would get.
  mode_t mode = 0;
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  if (::fchmod(fd_, mode) != 0) fail("cannot set the permissions: " + errno_text(errno));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  // Not committed: the output; committed undoably: the file it replaced.
  if (!temporary_.empty() && (!committed_ || replaced_ == Replaced::file)) {
    ::unlink(temporary_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);
  hold_.reset();
}

bool OutputFile::fail(std::string reason) {
  reason_ = std::move(reason);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  finished_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

bool OutputFile::write(std::span<const unsigned char> bytes) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write: " + errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::copy_from(int fd, std::uint64_t length) {
  if (fd_ < 0) return false;
  loff_t from = 0;
  // In the kernel first: no copy through this process's memory.
  while (static_cast<std::uint64_t>(from) < length) {
    const ssize_t n =
        ::copy_file_range(fd, &from, fd_, nullptr,
                          static_cast<std::size_t>(length - static_cast<std::uint64_t>(from)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
        from == 0) {
      break;  // not between these files: read and written below
    }
    if (n < 0) return fail("cannot write: " + errno_text(errno));
    if (n == 0) return fail("cannot write: the copied file ends early");
  }
  std::vector<unsigned char> buffer(static_cast<std::size_t>(1) << 20);
  while (static_cast<std::uint64_t>(from) < length) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), length - static_cast<std::uint64_t>(from)));
    const ssize_t n = ::pread(fd, buffer.data(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read the spooled output: " + errno_text(errno));
    if (n == 0) return fail("cannot write: the copied file ends early");
    if (!write(std::span(buffer.data(), static_cast<std::size_t>(n)))) return false;
    from += n;
  }
  return true;
}

bool OutputFile::finish() {
  if (finished_) return true;
  if (fd_ < 0) return false;
  // A pipe or a terminal cannot be synchronised, and needs not be.
  if (!direct_ && ::fsync(fd_) != 0) return fail("cannot write to the disk: " + errno_text(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("cannot close: " + errno_text(errno));
  finished_ = true;
  return true;
}

bool OutputFile::commit() {
  if (!finish()) return false;
  if (direct_ || committed_) return true;
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    replaced_ = Replaced::file;
    committed_ = true;
    // The file replaced, under the temporary name now, is locked in its turn, so that no other
    // run takes it for a stale output while it may still be put back.
    const int replaced = ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (replaced >= 0 && lock_alive(replaced)) {
      ::close(lock_);
      lock_ = replaced;
    } else if (replaced >= 0) {
      ::close(replaced);
    }
    return true;
  }
  // No file to exchange with: put back by renaming the output away again. On a file system
  // that cannot exchange names the output is renamed onto the path, and cannot be put back.
  replaced_ = errno == ENOENT ? Replaced::nothing : Replaced::unknown;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return fail("cannot rename the finished file onto it: " + errno_text(errno));
  }
  committed_ = true;
  return true;
}

bool OutputFile::undo() {
  if (!committed_ || direct_) return true;
  const bool undone =
      replaced_ == Replaced::file
          ? ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
                0
          : replaced_ == Replaced::nothing && std::rename(target_.c_str(), temporary_.c_str()) == 0;
  if (!undone) return false;
  // The output is under the temporary name again, and is removed as one never committed.
  committed_ = false;
  replaced_ = Replaced::unknown;
  return true;
}

bool write_file_atomically(const fs::path& path, std::span<const unsigned char> bytes,
                           std::string& reason, Notes* notes) {
  OutputFile file(path, notes);
  if (file.ok() && file.write(bytes) && file.commit()) return true;
  reason = file.reason();
  return false;
}

bool copy_file_atomically(const fs::path& path, int fd, std::uint64_t length, std::string& reason,
                          Notes* notes) {
  OutputFile file(path, notes);
  if (file.ok() && file.copy_from(fd, length) && file.commit()) return true;
  reason = file.reason();
  return false;
}

bool write_files_atomically(std::span<const FileToWrite> files, std::size_t& failed,
                            std::string& reason, Notes* notes) {
  std::vector<std::unique_ptr<OutputFile>> outputs;
  // The files are let go in the reverse order of their making, so that the terminal's signals
  // held by the first are released last.
  const auto release = [&outputs] {
    while (!outputs.empty()) outputs.pop_back();
  };
  for (std::size_t n = 0; n < files.size(); ++n) {
    outputs.push_back(std::make_unique<OutputFile>(files[n].path, notes));
    OutputFile& file = *outputs.back();
    if (!file.ok() || !file.write(files[n].bytes) || !file.finish()) {
      failed = n;
      reason = file.reason();
      release();
      return false;
    }
  }
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (!outputs[n]->commit()) {
      failed = n;
      reason = outputs[n]->reason();
      // The files renamed before it are put back, the last first.
      for (std::size_t k = n; k-- > 0;) {
        if (!outputs[k]->undo()) {
          reason +=
              "; " + shown_path(files[k].path) + " is already replaced and could not be put back";
        }
      }
      release();
      return false;
    }
  }
  release();
  return true;
}

}  // namespace noisetools
