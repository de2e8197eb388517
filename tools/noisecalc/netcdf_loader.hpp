// The netCDF writer module, opened on first use (see module_loader.hpp).
#pragma once

#include <string>

#include "module_loader.hpp"
#include "netcdf_writer.h"

namespace noisecalc {

using NetcdfError = WriterError;

// Writes the netCDF file of a data set at path, an existing file that it replaces.
void write_netcdf(const noisecalc_nc_dataset& dataset, const std::string& path);

}  // namespace noisecalc
