// The netCDF writer module, opened on first use from a path relative to the executable: beside
// it in the build tree, or in lib/noisesuite under the installed prefix. Never from the working
// folder or a path the environment gives, so that no other code can take its place.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "netcdf_writer.h"

namespace noisecalc {

// The writer is missing, broken or failed; exit status 1.
class NetcdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name of the module.
inline constexpr const char* NETCDF_WRITER_FILE = "noisecalc-netcdf.so";

// The places the module is looked for, in order, for the executable at exe.
std::vector<std::filesystem::path> netcdf_writer_places(const std::filesystem::path& exe);

// The netCDF file of a data set, as bytes.
std::vector<unsigned char> netcdf_file(const noisecalc_nc_dataset& dataset);

}  // namespace noisecalc
