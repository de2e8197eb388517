// Writing a file that a writer module makes to the output.
#include "library_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "atomic_file.hpp"
#include "module_loader.hpp"
#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"
#include "output.hpp"

namespace noisecalc {

// Writes a file that a writer module makes (write_file: the file at a path) to the output: a
// regular file by the library under the output's temporary name, renamed onto the path when
// complete; a pipe or a device, which the library cannot write, through a named temporary file
// copied to it. A failed write of the file is named as for every other output.
void write_library_output(const std::function<void(const std::string&)>& write_file,
                          const std::optional<std::string>& path, std::ostream& out) {
  const std::filesystem::path where = path.value_or("");
  try {
    Output output(path, out);
    if (output.direct()) {
      // A named temporary file, which the library can create; removed once copied, its
      // removal not cut short by the terminal's signals.
      const noisemodel::TerminalSignalsHeld held;
      const Spool spool(where);
      write_file(spool.path());
      copy_spool(spool.path(), output, where);
      return;
    }
    noisetools::OutputFile file(*path);
    if (!file.ok()) throw OutputError(noisetools::write_failure(where, file.reason()));
    {
      const OwnerWritable writable(file.temporary());
      write_file(file.temporary());
    }
    if (!file.commit()) throw OutputError(noisetools::write_failure(where, file.reason()));
  } catch (const WriterError& error) {
    if (error.error == 0) throw;
    throw OutputError(noisetools::write_failure(where, noisetools::errno_text(error.error)));
  }
}

void copy_spool(const std::string& spool, Output& output, const std::filesystem::path& where) {
  std::ifstream in(spool, std::ios::binary);
  std::vector<char> buffer(std::size_t{1} << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    output.write(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) {
    throw OutputError(noisetools::write_failure(
        where, "cannot read the temporary file " + noisemodel::shown_path(spool)));
  }
  output.finish();
}

OwnerWritable::OwnerWritable(const std::string& file) : file_(file) {
  struct stat status {};
  known_ = ::stat(file_.c_str(), &status) == 0;
  mode_ = status.st_mode & 07777;
  if (known_) ::chmod(file_.c_str(), static_cast<mode_t>(mode_ | S_IRUSR | S_IWUSR));
}

OwnerWritable::~OwnerWritable() {
  if (known_) ::chmod(file_.c_str(), static_cast<mode_t>(mode_));
}

Spool::Spool(const std::filesystem::path& where)
    : path_((std::filesystem::temp_directory_path() / "noisecalc-XXXXXX").string()) {
  const int fd = ::mkstemp(path_.data());
  if (fd < 0) {
    throw OutputError(noisetools::write_failure(
        where, "cannot make a temporary file: " + noisetools::errno_text(errno)));
  }
  ::close(fd);
}

Spool::~Spool() {
  ::unlink(path_.c_str());
}

}  // namespace noisecalc
