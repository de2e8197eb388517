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
#define NOISECALC_NETCDF_WRITER_VERSION 4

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

/* A variable over dims[0..ndims). A coordinate gives its values in slabs: slab k holds the
   values of the last slab_dims dimensions at the k-th combination of the leading ones
   (row-major). A float variable gives none (slabs null): it is chunked by chunk[0..ndims),
   compressed (zlib with shuffle) and filled with NaN, and its chunks are written one by one
   after the file is defined (noisecalc_nc_encode, noisecalc_nc_put_chunk); no other variable
   (a coordinate holds no missing value) has a fill value. */
struct noisecalc_nc_variable {
  const char* name;
  int type;
  int ndims;
  const int* dims;
  int slab_dims;
  const void* const* slabs;
  const size_t* chunk;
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

/* A file being written: defined by the netCDF library, its chunks then written by HDF5. */
struct noisecalc_nc_file;

/* Every call below that fails returns null or -1 with the errno of a failed write of the file
   in *error (0 for another failure) and a message of at most message_size bytes. */

/* Defines the file of a data set at path, an existing file that it replaces (the temporary file
   of the output), with the netCDF library's own nc_create, writes its coordinates and closes it;
   then opens it again with HDF5 to write the chunks of its float variables. */
typedef struct noisecalc_nc_file* (*noisecalc_nc_open_fn)(
    const struct noisecalc_nc_dataset* dataset, const char* path, int* error, char* message,
    size_t message_size);
/* The most bytes a chunk of float variable v takes once encoded. */
typedef size_t (*noisecalc_nc_bound_fn)(const struct noisecalc_nc_file* file, int v);
/* Encodes one chunk of float variable v (its values row-major over the chunk's lengths) into
   out (noisecalc_nc_bound bytes) by the filters of the variable's pipeline in the file, in
   their order: its size in *size and in *mask the filters left out (an optional filter that
   failed), as HDF5 records them. Only reads the file's description: threads may encode at the
   same time. */
typedef int (*noisecalc_nc_encode_fn)(const struct noisecalc_nc_file* file, int v,
                                      const float* values, void* out, size_t* size, unsigned* mask,
                                      char* message, size_t message_size);
/* Writes an encoded chunk of variable v at offset[0..ndims) (a multiple of the chunk's
   lengths). One thread at a time. */
typedef int (*noisecalc_nc_put_chunk_fn)(struct noisecalc_nc_file* file, int v,
                                         const size_t* offset, unsigned mask, const void* data,
                                         size_t size, int* error, char* message,
                                         size_t message_size);
/* Closes the file and frees it (also after a failure, the file then left to the caller, which
   removes it). */
typedef int (*noisecalc_nc_close_fn)(struct noisecalc_nc_file* file, int* error, char* message,
                                     size_t message_size);
typedef int (*noisecalc_nc_version_fn)(void);

int noisecalc_nc_version(void);
struct noisecalc_nc_file* noisecalc_nc_open(const struct noisecalc_nc_dataset* dataset,
                                            const char* path, int* error, char* message,
                                            size_t message_size);
size_t noisecalc_nc_bound(const struct noisecalc_nc_file* file, int v);
int noisecalc_nc_encode(const struct noisecalc_nc_file* file, int v, const float* values, void* out,
                        size_t* size, unsigned* mask, char* message, size_t message_size);
int noisecalc_nc_put_chunk(struct noisecalc_nc_file* file, int v, const size_t* offset,
                           unsigned mask, const void* data, size_t size, int* error, char* message,
                           size_t message_size);
int noisecalc_nc_close(struct noisecalc_nc_file* file, int* error, char* message,
                       size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
