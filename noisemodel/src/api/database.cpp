// Opening a data base: every file, a regular file not far longer than its layout, is read whole
// for its SHA-256, its first bytes
// fill the coefficient record; nothing is ever created or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <system_error>

#include "database_data.hpp"
#include "noisemodel/text.hpp"
#include "sha256.hpp"

namespace noisemodel {
namespace {

namespace fs = std::filesystem;

// The folder and name of a file as an error names them.
std::string file_named(const fs::path& path, std::string_view name) {
  return std::string(name) + " (" + shown_path(path) + ")";
}

// The most bytes a data file may hold beyond its layout: room for any padding or trailing text a
// data base may carry, while a file far longer (a sparse file of a terabyte) is refused at once
// instead of being hashed for minutes.
constexpr std::uintmax_t MAX_BEYOND_LAYOUT = 1 << 20;

// Reads the file whole (its length when opened): its first into.size() bytes go to into, every
// byte to the digest. Throws a DatabaseError naming the file when it is missing, a folder, not a
// regular file (a device, a pipe, a socket), unreadable, shorter than into or longer than into by
// more than MAX_BEYOND_LAYOUT; what names the layout in that message ("a season file").
FileRecord read_file(const fs::path& folder, std::string_view name, std::span<std::byte> into,
                     std::string_view what) {
  const fs::path path = folder / name;
  // Opened for reading only (never created), and without waiting for a writer, so that a pipe
  // is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw DatabaseError(file_named(path, name) + ": no such file");
    throw DatabaseError(file_named(path, name) + ": cannot be opened (" + std::strerror(error) +
                        ")");
  }
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    ::close(fd);
    if (known && S_ISDIR(status.st_mode)) {
      throw DatabaseError(file_named(path, name) + ": a folder, not a data file");
    }
    // A device such as /dev/zero would be read for ever: a data base file is a regular file.
    throw DatabaseError(file_named(path, name) +
                        ": a device, a pipe or a socket, not a regular file (a data file is one)");
  }
  // At most the length the file has now is read, so that a file that grows meanwhile ends.
  const auto length = static_cast<std::uintmax_t>(status.st_size);
  if (length > into.size() + MAX_BEYOND_LAYOUT) {
    ::close(fd);
    throw DatabaseError(file_named(path, name) + ": the file holds " + std::to_string(length) +
                        " bytes, far more than the " + std::to_string(into.size()) + " bytes of " +
                        std::string(what) + " (at most " + std::to_string(MAX_BEYOND_LAYOUT) +
                        " more are read)");
  }
  Sha256 digest;
  std::uintmax_t total = 0;
  // Not zero-filled: every byte used is read first.
  std::array<char, 1 << 16> buffer;
  bool failed = false;
  while (total < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uintmax_t>(buffer.size(), length - total));
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    const auto n = static_cast<std::size_t>(got);
    const auto bytes = std::as_bytes(std::span(buffer.data(), n));
    digest.update(bytes);
    if (total < into.size()) {
      const std::size_t take =
          std::min<std::size_t>(n, into.size() - static_cast<std::size_t>(total));
      std::memcpy(into.data() + total, bytes.data(), take);
    }
    total += n;
  }
  ::close(fd);
  if (failed) {
    throw DatabaseError(file_named(path, name) + ": read error");
  }
  if (total < into.size()) {
    throw DatabaseError(file_named(path, name) + ": the file ends after " + std::to_string(total) +
                        " bytes; " + std::string(what) + " holds " + std::to_string(into.size()) +
                        " bytes");
  }
  return {std::string(name), path, total, digest.hex_digest()};
}

}  // namespace

const VDCOF& Database::Data::vd_table(INT file_number) const {
  if (!has_vd) throw DatabaseError(vd_problem);
  return vd[static_cast<std::size_t>(file_number - 1)];
}

Database Database::open(const std::filesystem::path& folder) {
  return Database(folder);
}

Database::Database(const std::filesystem::path& folder) {
  auto data = std::make_shared<Data>();
  data->folder = folder;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  std::error_code unresolved;
  data->resolved_folder = fs::weakly_canonical(fs::absolute(where), unresolved);
  if (unresolved) data->resolved_folder = fs::absolute(where).lexically_normal();
  // The first file names the folder's fault.
  std::error_code ignored;
  if (!fs::is_directory(where, ignored)) {
    throw DatabaseError(file_named(where / COEFFILE[0], COEFFILE[0]) +
                        (fs::exists(where, ignored)
                             ? ": " + shown_path(where) + " is not a folder (a data base is one)"
                             : ": no such folder " + shown_path(where)));
  }

  for (std::size_t n = 0; n < COEFFILE.size(); ++n) {
    std::array<std::byte, COEFFS::BYTES> bytes{};
    data->files.push_back(read_file(where, COEFFILE[n], bytes, "a season file"));
    load_coeffs(bytes, data->seasons[n]);
    map_terms(data->seasons[n], data->map_terms[n]);
    reference_terms(data->seasons[n], data->reference_terms[n]);
  }

  // The Vd files serve only a bandwidth: a missing or faulty set is kept as the reason why the
  // bandwidth quantities cannot be given.
  std::vector<std::string> missing;
  for (const std::string_view name : VDCOFFILE) {
    std::error_code error;
    if (!fs::exists(where / name, error)) missing.emplace_back(name);
  }
  if (missing.size() == VDCOFFILE.size()) {
    data->vd_problem =
        "no Vd files (VDCOF1 to VDCOF4) in " + shown_path(where) + ": a bandwidth needs all four";
  } else if (!missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    data->vd_problem = list + (missing.size() == 1 ? " is" : " are") + " missing in " +
                       shown_path(where) + ": a bandwidth needs all four Vd files";
  } else {
    try {
      for (std::size_t n = 0; n < VDCOFFILE.size(); ++n) {
        std::array<std::byte, VDCOF::BYTES> bytes{};
        data->files.push_back(read_file(where, VDCOFFILE[n], bytes, "a Vd file"));
        load_vdcof(bytes, data->vd[n]);
      }
      data->has_vd = true;
    } catch (const DatabaseError& error) {
      data->vd_problem = error.what();
    }
  }
  data_ = std::move(data);
}

const std::filesystem::path& Database::folder() const noexcept {
  return data_->folder;
}

const std::filesystem::path& Database::resolved_folder() const noexcept {
  return data_->resolved_folder;
}
bool Database::has_vd() const noexcept {
  return data_->has_vd;
}
const std::string& Database::vd_problem() const noexcept {
  return data_->vd_problem;
}
const COEFFS& Database::season(INT file_number) const {
  if (file_number < 1 || file_number > 4) {
    throw ArgumentError("file number: " + std::to_string(file_number) + " is not 1 to 4");
  }
  return data_->seasons[static_cast<std::size_t>(file_number - 1)];
}
std::span<const FileRecord> Database::files() const noexcept {
  return data_->files;
}

}  // namespace noisemodel
