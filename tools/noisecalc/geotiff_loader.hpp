// The GeoTIFF writer module, opened on first use (see module_loader.hpp).
#pragma once

#include <string>

#include "geotiff_writer.h"
#include "module_loader.hpp"

namespace noisecalc {

// Writes the GeoTIFF file of a raster at path, an existing file that it replaces.
void write_geotiff(const noisecalc_gt_raster& raster, const std::string& path);

}  // namespace noisecalc
