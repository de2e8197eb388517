// Output files written whole or not at all, and sets of them written all or nothing.
#include "atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>

#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"

namespace noisetools {

std::string errno_text(int error) {
  switch (error) {
    case ENOSPC:
      return "no space left on the device";
    case EPIPE:
      return "the reader closed the pipe";
    case EFBIG:
      return "the file-size limit is reached";
    default:
      return std::error_code(error, std::generic_category()).message();
  }
}

namespace {

// The temporary files that exist, for the handler of the terminal signals. A slot's path is
// written only while the slot is taken, and the handler claims a live slot before it reads the
// path, so that the path it removes is never one being written.
enum SlotState : int { FREE, TAKEN, LIVE, REMOVING };
constexpr std::size_t SLOTS = 64;
struct Slot {
  std::atomic<int> state{FREE};
  char path[4096] = {};
};
Slot SLOT_TABLE[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

// Enters a temporary file; the slot, or SLOTS when none is free (the file is then removed only
// by its writer).
std::size_t enter_temporary(const std::string& path) {
  if (path.size() >= sizeof(Slot::path)) return SLOTS;
  for (std::size_t n = 0; n < SLOTS; ++n) {
    int free = FREE;
    if (!SLOT_TABLE[n].state.compare_exchange_strong(free, TAKEN)) continue;
    path.copy(SLOT_TABLE[n].path, path.size());
    SLOT_TABLE[n].path[path.size()] = '\0';
    SLOT_TABLE[n].state.store(LIVE);
    return n;
  }
  return SLOTS;
}

// Takes a temporary file out of the table before it is renamed away for good or removed.
void leave_temporary(std::size_t slot) {
  if (slot >= SLOTS) return;
  int live = LIVE;
  // A slot the handler claimed stays claimed: the command is ending.
  if (SLOT_TABLE[slot].state.compare_exchange_strong(live, TAKEN)) {
    SLOT_TABLE[slot].state.store(FREE);
  }
}

extern "C" void remove_temporaries_and_end(int signal) {
  for (Slot& slot : SLOT_TABLE) {
    int live = LIVE;
    if (slot.state.compare_exchange_strong(live, REMOVING)) ::unlink(slot.path);
  }
  // The default action, once this handler returns and the signal is no longer blocked.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void remove_partial_outputs_on_terminal_signals() noexcept {
  struct sigaction remove {};
  remove.sa_handler = remove_temporaries_and_end;
  sigemptyset(&remove.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&remove.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction started {};
    if (::sigaction(signal, nullptr, &started) != 0) continue;
    if ((started.sa_flags & SA_SIGINFO) == 0 && started.sa_handler == SIG_DFL) {
      ::sigaction(signal, &remove, nullptr);
    }
  }
}

// The terminal's signals held back in the writing thread while a temporary file exists, and the
// file entered in the table of the signals' handler.
struct TerminalHold {
  const noisemodel::TerminalSignalsHeld held;
  std::size_t slot = SLOTS;
  ~TerminalHold() { leave_temporary(slot); }
};

namespace {

namespace fs = std::filesystem;
using noisemodel::shown_path;

}  // namespace

std::string write_failure(const fs::path& path, const std::string& reason) {
  return "cannot write " + (path.empty() ? std::string("the standard output") : shown_path(path)) +
         ": " + reason;
}

namespace {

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

// Six random letters and digits of a temporary name, as mkstemp makes them.
std::string random_suffix() {
  static constexpr char LETTERS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's random bytes the time and the process number differ enough: a name
    // taken already is only tried again.
    const auto mixed =
        static_cast<std::uint64_t>(::clock()) * 6364136223846793005ULL +
        static_cast<std::uint64_t>(::getpid()) +
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += LETTERS[b % (sizeof LETTERS - 1)];
  return suffix;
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
  hold_ = std::make_unique<TerminalHold>();
  // The name is entered in the table of the signals' handler before the file is made, so that a
  // signal taken by another thread at any moment of the file's life removes it.
  const std::string prefix = (folder / temporary_prefix(target_)).string();
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = prefix + random_suffix();
    hold_->slot = enter_temporary(temporary_);
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) break;
    const int error = errno;
    leave_temporary(hold_->slot);
    hold_->slot = SLOTS;
    if (error != EEXIST || attempt == 100) {
      temporary_.clear();
      fail("cannot create a file in " + shown_path(folder) + ": " + errno_text(error));
      return;
    }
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
  // Out of the handler's table, then the signals held meanwhile act.
  hold_.reset();
}

bool OutputFile::fail(std::string reason) {
  reason_ = std::move(reason);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  finished_ = false;
  if (!temporary_.empty()) {
    if (hold_) {
      leave_temporary(hold_->slot);
      hold_->slot = SLOTS;
    }
    ::unlink(temporary_.c_str());
  }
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
      return fail(errno_text(errno));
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
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) return fail("the copied file ends early");
  }
  std::vector<unsigned char> buffer(static_cast<std::size_t>(1) << 20);
  while (static_cast<std::uint64_t>(from) < length) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), length - static_cast<std::uint64_t>(from)));
    const ssize_t n = ::pread(fd, buffer.data(), want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read the spooled output: " + errno_text(errno));
    if (n == 0) return fail("the copied file ends early");
    if (!write(std::span(buffer.data(), static_cast<std::size_t>(n)))) return false;
    from += n;
  }
  return true;
}

bool OutputFile::finish() {
  if (finished_) return true;
  if (fd_ < 0) return false;
  // A pipe or a terminal cannot be synchronised, and needs not be.
  if (!direct_ && ::fsync(fd_) != 0) return fail(errno_text(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno_text(errno));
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

const std::filesystem::path* input_at(const std::filesystem::path& output,
                                      std::span<const std::filesystem::path> inputs) {
  struct stat target {};
  if (::stat(output.c_str(), &target) != 0) return nullptr;
  for (const std::filesystem::path& input : inputs) {
    struct stat read {};
    if (::stat(input.c_str(), &read) == 0 && read.st_dev == target.st_dev &&
        read.st_ino == target.st_ino) {
      return &input;
    }
  }
  return nullptr;
}

}  // namespace noisetools
