/* The interface between noisecalc and its GeoTIFF writer, a module that noisecalc opens only
   when GeoTIFF output is asked, so that every other run maps no GDAL library. Plain C types
   only: the module and the command agree on these declarations and on the version. */
#ifndef NOISECALC_GEOTIFF_WRITER_H
#define NOISECALC_GEOTIFF_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a declaration below changes; a module of another version is refused. */
#define NOISECALC_GEOTIFF_WRITER_VERSION 1

/* A metadata item: its key and its text. */
struct noisecalc_gt_item {
  const char* key;
  const char* value;
};

/* A band: its description, its metadata and its width x height values, row-major, the first
   row the top row of the raster. */
struct noisecalc_gt_band {
  const char* description;
  size_t nmetadata;
  const struct noisecalc_gt_item* metadata;
  const float* values;
};

/* A raster of Float32 bands whose missing values are NaN (the nodata value of every band),
   with its geotransform (the affine map from pixel and line to x and y), its coordinate
   reference system as well-known text and the metadata of the data set. */
struct noisecalc_gt_raster {
  int width;
  int height;
  double geotransform[6];
  const char* wkt;
  size_t nmetadata;
  const struct noisecalc_gt_item* metadata;
  int nbands;
  const struct noisecalc_gt_band* bands;
};

/* Writes the GeoTIFF file of a raster at path, an existing file that it replaces (the
   temporary file of the output), through GDAL's GTiff driver: 0, or -1, the errno of a failed
   write of the file in *error (0 for another failure) and a message of at most message_size
   bytes. */
typedef int (*noisecalc_gt_write_fn)(const struct noisecalc_gt_raster* raster, const char* path,
                                     int* error, char* message, size_t message_size);
typedef int (*noisecalc_gt_version_fn)(void);

int noisecalc_gt_version(void);
int noisecalc_gt_write(const struct noisecalc_gt_raster* raster, const char* path, int* error,
                       char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
