// The files of the grid command: CSV (one row per point) and netCDF with the conventions of
// climate and forecast data (latitude and longitude coordinate variables with units and long
// names, one variable per quantity, the request and the provenance as global attributes).
#pragma once

#include <string>
#include <vector>

#include "calc.hpp"
#include "noisemodel/api.hpp"

namespace noisecalc {

std::string grid_csv(const noisemodel::GridResult& grid, noisemodel::Unit unit);

// The netCDF file as bytes, made in memory. Throws std::runtime_error when the library fails.
std::vector<unsigned char> grid_netcdf(const noisemodel::GridResult& grid, noisemodel::Unit unit,
                                       const OptionTexts& request,
                                       const noisemodel::Database& database);

}  // namespace noisecalc
