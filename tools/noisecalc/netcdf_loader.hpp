// The netCDF writer module, opened on first use from a path relative to the executable: beside
// it in the build tree, or in lib/noisesuite under the installed prefix. Never from the working
// folder or a path the environment gives, so that no other code can take its place.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "netcdf_writer.h"

namespace noisecalc {

// The writer is missing, broken or failed; exit status 1. error: the errno of a failed write
// of the file (a full disk, the file-size limit), or 0.
class NetcdfError : public std::runtime_error {
 public:
  explicit NetcdfError(const std::string& what, int system_error = 0)
      : std::runtime_error(what), error(system_error) {}
  int error;
};

// The file name of the module.
inline constexpr const char* NETCDF_WRITER_FILE = "noisecalc-netcdf.so";

// The places the module is looked for, in order, for the executable at exe.
std::vector<std::filesystem::path> netcdf_writer_places(const std::filesystem::path& exe);

// A netCDF file being written by the module (see netcdf_writer.h): defined, its coordinates
// written, on construction; then the chunks of its float variables; then closed. Throws
// NetcdfError for a failure; a file not closed is closed when let go, and left to the caller,
// which removes it.
class NetcdfFile {
 public:
  NetcdfFile(const noisecalc_nc_dataset& dataset, const std::string& path);
  ~NetcdfFile();
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;

  // The most bytes a chunk of float variable v takes once encoded.
  std::size_t bound(int v) const;
  // Encodes a chunk of float variable v into out (resized to its bytes); the filters left
  // out. Threads may encode at the same time.
  unsigned encode(int v, const float* values, std::vector<unsigned char>& out) const;
  // Writes an encoded chunk at offset, one thread at a time.
  void put_chunk(int v, const std::size_t* offset, unsigned mask,
                 const std::vector<unsigned char>& bytes);
  void close();

 private:
  noisecalc_nc_file* file_ = nullptr;
};

}  // namespace noisecalc
