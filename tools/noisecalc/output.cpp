// The destinations of noisecalc's output.
#include "output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  file_ = std::make_unique<noisetools::OutputFile>(path_);
  if (!file_->ok()) fail(file_->reason());
  // Without it the file is only brought to the disk at the end.
  flush_ = ::open(file_->temporary().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

Output::~Output() {
  if (fd_ >= 0) ::close(fd_);
  if (flush_ >= 0) ::close(flush_);
}

const std::string& Output::temporary() const {
  static const std::string none;
  return file_ ? file_->temporary() : none;
}

void Output::fail(std::string reason) {
  // Nothing more goes to a destination that failed; a temporary file is removed.
  stream_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (flush_ >= 0) ::close(flush_);
  flush_ = -1;
  file_.reset();
  throw OutputError(noisetools::write_failure(path_, reason));
}

bool terminal_signal_pending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, sig) != 1) continue;
    // A signal the command ignores is pending too while it is held back (the kernel keeps it
    // in case the command takes it up before it lets it in); it stays ignored.
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) return true;
  }
  return false;
}

bool Output::held_signal_pending() const {
  return file_ && terminal_signal_pending();
}

void Output::let_held_signals_act() {
  if (!held_signal_pending()) return;
  // The temporary file removed, the signals no longer held: the pending one acts now.
  file_.reset();
  fail("the command was interrupted");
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
  } else if (file_) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!file_->write({data, bytes.size()})) fail(file_->reason());
    written_ += bytes.size();
    // The disk's writing of every 8 MiB started as soon as they are written (not waited for).
    if (flush_ >= 0 && written_ - flushed_ >= (std::uint64_t{8} << 20)) {
      ::sync_file_range(flush_, static_cast<off64_t>(flushed_),
                        static_cast<off64_t>(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
      flushed_ = written_;
    }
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
  if (!file_) throw OutputError("the output is closed after an error");
  // The temporary file brought to the disk and renamed onto the path.
  if (!file_->commit()) fail(file_->reason());
}

}  // namespace noisecalc
