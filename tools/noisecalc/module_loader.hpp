// The writer modules of noisecalc (netCDF, GeoTIFF), each opened on first use from a path
// relative to the executable: beside it in the build tree, or in lib/noisesuite under the
// installed prefix. Never from the working folder or a path the environment gives, so that no
// other code can take its place. A module that is missing or of another version is refused.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace noisecalc {

// A writer module is missing, broken or failed; exit status 1. error: the errno of a failed
// write of the file (a full disk, the file-size limit), or 0.
class WriterError : public std::runtime_error {
 public:
  explicit WriterError(const std::string& what, int system_error = 0)
      : std::runtime_error(what), error(system_error) {}
  int error;
};

// The places a module file is looked for, in order, for the executable at exe.
std::vector<std::filesystem::path> writer_places(const std::filesystem::path& exe,
                                                 const char* file);

// What names a writer module in its messages and how it is checked.
struct WriterModule {
  const char* file;            // "noisecalc-netcdf.so"
  const char* output;          // "netCDF output", the start of every message
  const char* writer;          // "netCDF writer"
  const char* version_symbol;  // the module's function that returns its version
  const char* write_symbol;    // its function that writes a file
  int version;                 // the version this noisecalc was built with
  const char* not_needed;      // the outputs that need no module: "CSV and JSON output"
};

// The write function of the module, opened once for the life of the process, whose version
// function returned the version asked.
void* open_writer(const WriterModule& module);
// Another function of that module, by its name: a module without it is not this noisecalc's.
void* writer_function(const WriterModule& module, const char* symbol);

}  // namespace noisecalc
