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
#define NOISECALC_NETCDF_WRITER_VERSION 2

/* A text variable holds strings (its slabs point to const char* values). */
enum noisecalc_nc_type {
  NOISECALC_NC_DOUBLE = 0,
  NOISECALC_NC_FLOAT = 1,
  NOISECALC_NC_INT = 2,
  NOISECALC_NC_STRING = 3
};

/* A text attribute, or an integer one where text is null. */
struct noisecalc_nc_attribute {
  const char* name;
  const char* text;
  int integer;
};

/* A variable over dims[0..ndims). Its values are given in slabs: slab k holds the values of the
   last slab_dims dimensions at the k-th combination of the leading ones (row-major), so that a
   variable of several maps needs no copy of them all. Float variables are compressed (zlib with
   shuffle) and filled with NaN, except a coordinate variable (one dimension of its own name),
   which holds no missing value and has no fill value. */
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

/* The netCDF file of a data set, made in memory: 0 and the bytes in *bytes and *size (to be
   released by noisecalc_nc_free), or -1 and a message of at most message_size bytes. */
typedef int (*noisecalc_nc_write_fn)(const struct noisecalc_nc_dataset* dataset, void** bytes,
                                     size_t* size, char* message, size_t message_size);
typedef void (*noisecalc_nc_free_fn)(void* bytes);
typedef int (*noisecalc_nc_version_fn)(void);

int noisecalc_nc_version(void);
int noisecalc_nc_write(const struct noisecalc_nc_dataset* dataset, void** bytes, size_t* size,
                       char* message, size_t message_size);
void noisecalc_nc_free(void* bytes);

#ifdef __cplusplus
}
#endif

#endif
