// Data files: read-only byte streams of the working folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "noisemodel/io.hpp"

namespace noisemodel {
namespace {

// Closes the descriptor when the load is over, whatever its outcome.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

INT load_data_file(const Session& session, std::string_view name, std::span<std::byte> bytes) {
  const std::string path = (session.folder / std::string(name)).string();
  Descriptor file;
  // Opened for reading without being created; only a missing file is created, empty, and so
  // ends at once.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    const int open_error = errno;
    if (open_error != ENOENT) error_stop(Operation::opening, name, std::strerror(open_error));
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (created < 0) error_stop(Operation::opening, name, std::strerror(errno));
    ::close(created);
    return -1;
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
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
