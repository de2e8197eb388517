// The GeoTIFF writer module of noisecalc: a raster described in plain C types written by GDAL's
// GTiff driver, deflate-compressed, every band's metadata in the file itself (no side-car
// file). The library's diagnostics are silenced; its failures come back as a message and, for a
// failed write, its errno.
#include "geotiff_writer.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& what, int system_error = 0)
      : std::runtime_error(what), error(system_error) {}
  int error;  // the errno of a failed write of the file, or 0
};

// Fails with GDAL's last message when a call did not succeed.
void check(bool done, const std::string& what) {
  if (done) return;
  const int now = errno;
  const int error = now == ENOSPC || now == EFBIG || now == EDQUOT || now == EIO ? now : 0;
  const char* reason = CPLGetLastErrorMsg();
  throw Failure(what + ": " + (reason && *reason ? reason : "failed"), error);
}

void put_metadata(GDALMajorObjectH object, size_t n, const noisecalc_gt_item* items,
                  const std::string& what) {
  for (size_t i = 0; i < n; ++i) {
    check(GDALSetMetadataItem(object, items[i].key, items[i].value, nullptr) == CE_None,
          what + " metadata " + items[i].key);
  }
}

void write(GDALDatasetH dataset, const noisecalc_gt_raster& raster) {
  double transform[6];
  for (int i = 0; i < 6; ++i) transform[i] = raster.geotransform[i];
  check(GDALSetGeoTransform(dataset, transform) == CE_None, "geotransform");
  check(GDALSetProjection(dataset, raster.wkt) == CE_None, "coordinate reference system");
  put_metadata(dataset, raster.nmetadata, raster.metadata, "data set");
  for (int b = 0; b < raster.nbands; ++b) {
    const noisecalc_gt_band& band = raster.bands[b];
    GDALRasterBandH out = GDALGetRasterBand(dataset, b + 1);
    const std::string what = std::string("band ") + band.description;
    GDALSetDescription(out, band.description);
    put_metadata(out, band.nmetadata, band.metadata, what);
    check(GDALSetRasterNoDataValue(out, std::numeric_limits<double>::quiet_NaN()) == CE_None,
          what + " nodata");
    check(GDALRasterIO(out, GF_Write, 0, 0, raster.width, raster.height,
                       const_cast<float*>(band.values), raster.width, raster.height, GDT_Float32, 0,
                       0) == CE_None,
          "values of " + what);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int noisecalc_gt_version(void) {
  return NOISECALC_GEOTIFF_WRITER_VERSION;
}

__attribute__((visibility("default"))) int noisecalc_gt_write(const noisecalc_gt_raster* raster,
                                                              const char* path, int* error,
                                                              char* message,
                                                              std::size_t message_size) {
  CPLSetErrorHandler(CPLQuietErrorHandler);
  // Everything in the TIFF file: no .aux.xml beside it.
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  GDALRegister_GTiff();
  *error = 0;
  GDALDatasetH dataset = nullptr;
  try {
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    check(driver != nullptr, "the GTiff driver");
    char** options = nullptr;
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PREDICTOR", "3");
    options = CSLSetNameValue(options, "INTERLEAVE", "BAND");
    CPLErrorReset();
    dataset = GDALCreate(driver, path, raster->width, raster->height, raster->nbands, GDT_Float32,
                         options);
    CSLDestroy(options);
    check(dataset != nullptr, "create");
    write(dataset, *raster);
    CPLErrorReset();
    // The file is flushed as it is closed: a failure shows as the last error.
    GDALClose(dataset);
    dataset = nullptr;
    check(CPLGetLastErrorType() < CE_Failure, "close");
    return 0;
  } catch (const Failure& e) {
    // The file is left to the caller, which removes it.
    if (dataset) GDALClose(dataset);
    *error = e.error;
    std::snprintf(message, message_size, "%s", e.what());
    return -1;
  } catch (const std::exception& e) {
    if (dataset) GDALClose(dataset);
    std::snprintf(message, message_size, "%s", e.what());
    return -1;
  }
}

}  // extern "C"
