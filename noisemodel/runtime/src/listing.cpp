// Listing files: whole records held back and written before every read and at every stop, so
// that a listing always ends at a record boundary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "noisemodel/io.hpp"
#include "noisemodel/signals_held.hpp"

namespace noisemodel {
namespace {

// Held-back records beyond this size are written at once, still whole.
constexpr std::size_t HELD_LIMIT = 64 * 1024;

// A listing in the host's file system, written through its descriptor.
class HostListingFile : public ListingFile {
 public:
  explicit HostListingFile(int fd) : fd_(fd) {}
  ~HostListingFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  HostListingFile(const HostListingFile&) = delete;
  HostListingFile& operator=(const HostListingFile&) = delete;

  bool clear() override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return failed();
    // Only a regular file has contents to drop; a device takes the records as they come.
    if (S_ISREG(status.st_mode)) {
      if (::ftruncate(fd_, 0) != 0) return failed();
      if (::lseek(fd_, 0, SEEK_SET) < 0) return failed();
    }
    size_ = 0;
    return true;
  }

  bool append(std::string_view bytes) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        failed();
        cut_back(bytes.substr(0, written));
        return false;
      }
      if (n == 0) {
        reason_ = "nothing more could be written";
        cut_back(bytes.substr(0, written));
        return false;
      }
      written += static_cast<std::size_t>(n);
    }
    size_ += static_cast<off_t>(bytes.size());
    return true;
  }

  bool close() override {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return failed();
    return true;
  }

  std::string reason() const override { return reason_; }

 private:
  bool failed() {
    reason_ = std::strerror(errno);
    return false;
  }

  // After a partial write: the file is cut back to the end of the last whole record written.
  void cut_back(std::string_view written) {
    const std::size_t last = written.rfind('\n');
    const off_t keep = last == std::string_view::npos ? 0 : static_cast<off_t>(last + 1);
    size_ += keep;
    if (::ftruncate(fd_, size_) == 0) ::lseek(fd_, size_, SEEK_SET);
  }

  int fd_;
  off_t size_ = 0;  // the bytes of whole records in the file
  std::string reason_;
};

}  // namespace

std::unique_ptr<ListingFile> open_listing_file(const std::filesystem::path& path,
                                               std::string& reason) {
  // Never cut at the opening: the old contents go when the first record is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<HostListingFile>(fd);
}

void Listing::open(std::string_view name) {
  if (file_ && name == name_) return;  // already open: it stays where it is
  close();
  const std::filesystem::path path =
      folder_.empty() ? std::filesystem::path(std::string(name)) : folder_ / std::string(name);
  std::string reason;
  std::unique_ptr<ListingFile> file = opener_(path, reason);
  if (!file) {
    error_stop(Operation::opening, name, reason.empty() ? "the file cannot be opened" : reason);
  }
  file_ = std::move(file);
  name_ = std::string(name);
  held_.clear();
  cleared_ = false;
}

void Listing::put_record(std::string_view record) {
  if (!file_) return;
  held_.append(record);
  held_.append("\r\n");
  if (held_.size() >= HELD_LIMIT) flush();
}

void Listing::flush() {
  if (!file_ || held_.empty()) return;
  bool written = false;
  {
    // The old contents are dropped and the records written with the terminal's signals held,
    // so an interrupt leaves the file at a record boundary.
    const TerminalSignalsHeld held;
    if (!cleared_) {
      cleared_ = file_->clear();
      written = cleared_ && file_->append(held_);
    } else {
      written = file_->append(held_);
    }
  }
  if (!written) fail(Operation::writing);
  held_.clear();
}

void Listing::close() {
  if (!file_) return;
  flush();
  if (!file_->close()) fail(Operation::closing);
  file_.reset();
}

std::optional<ProgramEnd> Listing::finish() {
  try {
    close();
  } catch (const ProgramEnd& failure) {
    return failure;
  }
  return std::nullopt;
}

void Listing::fail(Operation operation) {
  std::string reason = file_->reason();
  if (reason.empty()) reason = "the file cannot be written";
  held_.clear();
  file_->close();
  file_.reset();
  error_stop(operation, name_, reason);
}

}  // namespace noisemodel
