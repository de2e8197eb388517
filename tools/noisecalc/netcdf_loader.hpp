// The netCDF writer module, opened on first use (see module_loader.hpp).
#pragma once

#include <string>

#include "module_loader.hpp"
#include "netcdf_writer.h"

namespace noisecalc {

// A netCDF file being written by the module (see netcdf_writer.h): defined, its coordinates
// written, on construction; then the chunks of its float variables; then closed. Throws
// WriterError for a failure; a file not closed is closed when let go, and left to the caller,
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
