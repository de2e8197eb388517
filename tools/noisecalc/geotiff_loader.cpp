// Opening the GeoTIFF writer module and calling it.
#include "geotiff_loader.hpp"

#include "noisemodel/text.hpp"

namespace noisecalc {

void write_geotiff(const noisecalc_gt_raster& raster, const std::string& path) {
  static constexpr WriterModule GEOTIFF{"noisecalc-geotiff.so", "GeoTIFF output",
                                        "GeoTIFF writer",       "noisecalc_gt_version",
                                        "noisecalc_gt_write",   NOISECALC_GEOTIFF_WRITER_VERSION,
                                        "CSV and netCDF output"};
  const auto write = reinterpret_cast<noisecalc_gt_write_fn>(open_writer(GEOTIFF));
  int error = 0;
  char message[512] = {};
  if (write(&raster, path.c_str(), &error, message, sizeof message) != 0) {
    throw WriterError("GeoTIFF: " + noisemodel::shown(message), error);
  }
}

}  // namespace noisecalc
