/* The interface between noisecalc and its netCDF writer, a module that noisecalc opens only
   when netCDF output is asked, so that every other run maps no netCDF or HDF5 library. Plain C
   types only: the module and the command agree on these declarations and on the version. */
#ifndef NOISECALC_NETCDF_WRITER_H
#define NOISECALC_NETCDF_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a declaration below changes; a module of another version is refused. */
#define NOISECALC_NETCDF_WRITER_VERSION 3

/* A text variable holds strings (its slabs point to const char* values). */
enum noisecalc_nc_type {
  NOISECALC_NC_DOUBLE = 0,
  NOISECALC_NC_FLOAT = 1,
  NOISECALC_NC_INT = 2,
  NOISECALC_NC_STRING = 3
};

/* A text attribute; where text is null, count 32-bit integers (integers) or doubles (reals). */
struct noisecalc_nc_attribute {
  const char* name;
  const char* text;
  const int* integers;
  const double* reals;
  size_t count;
};

/* A variable over dims[0..ndims). Its values are given in slabs: slab k holds the values of the
   last slab_dims dimensions at the k-th combination of the leading ones (row-major), so that a
   variable of several maps needs no copy of them all. Float variables are compressed (zlib with
   shuffle) and filled with NaN; no other variable (a coordinate holds no missing value) has a
   fill value. */
struct noisecalc_nc_variable {
  const char* name;
  int type;
  int ndims;
  const int* dims;
  int slab_dims;
  const void* const* slabs;
  size_t nattributes;
  const struct noisecalc_nc_attribute* attributes;
};

struct noisecalc_nc_dataset {
  int ndims;
  const char* const* dim_names;
  const size_t* dim_lengths;
  int nvariables;
  const struct noisecalc_nc_variable* variables;
  size_t nattributes;
  const struct noisecalc_nc_attribute* attributes; /* global */
};

/* Writes the netCDF file of a data set at path, an existing file that it replaces (the
   temporary file of the output), with the netCDF library's own nc_create: 0, or -1, the errno
   of a failed write of the file in *error (0 for another failure) and a message of at most
   message_size bytes. */
typedef int (*noisecalc_nc_write_fn)(const struct noisecalc_nc_dataset* dataset, const char* path,
                                     int* error, char* message, size_t message_size);
typedef int (*noisecalc_nc_version_fn)(void);

int noisecalc_nc_version(void);
int noisecalc_nc_write(const struct noisecalc_nc_dataset* dataset, const char* path, int* error,
                       char* message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
