// Files that a writer module makes by their name (netCDF, GeoTIFF, xlsx), written to the -o
// output as every other output is: whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace noisecalc {

// Writes a file that a writer module makes (write_file: the file at a path) to the output: a
// regular file by the library under the output's temporary name, renamed onto the path when
// complete; a pipe or a device, which the library cannot write, through a named temporary file
// copied to it. A failed write of the file is named as for every other output.
void write_library_output(const std::function<void(const std::string&)>& write_file,
                          const std::optional<std::string>& path, std::ostream& out);

class Output;

// A named temporary file for a library that writes a direct output (a pipe, a device) by its
// name: made in the temporary folder, removed when let go. where names the output in a failure.
class Spool {
 public:
  explicit Spool(const std::filesystem::path& where);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies a temporary file that a library wrote (spool) to a direct output (a pipe, a device),
// named as where in a failure, and finishes the output.
void copy_spool(const std::string& spool, Output& output, const std::filesystem::path& where);

// While it lives, the temporary file of an output may be read and written by its owner (a
// library opens it by its name whatever the finished file's permissions); they are put back
// when it is let go.
class OwnerWritable {
 public:
  explicit OwnerWritable(const std::string& file);
  ~OwnerWritable();
  OwnerWritable(const OwnerWritable&) = delete;
  OwnerWritable& operator=(const OwnerWritable&) = delete;

 private:
  std::string file_;
  unsigned mode_ = 0;
  bool known_ = false;
};

}  // namespace noisecalc
