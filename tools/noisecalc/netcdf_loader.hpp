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

// Writes the netCDF file of a data set at path, an existing file that it replaces.
void write_netcdf(const noisecalc_nc_dataset& dataset, const std::string& path);

}  // namespace noisecalc
