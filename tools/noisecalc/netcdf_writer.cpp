// The netCDF writer module of noisecalc: a data set described in plain C types written as a
// netCDF-4 file by the library's nc_create, on disk, as every netCDF tool creates its files
// (so that any of them can open the file to edit it). The netCDF library defines the file and
// writes its coordinates; the chunks of the data variables are then written by HDF5 as they
// are encoded, by the caller's threads, with the filters each variable's pipeline in the file
// names (the netCDF library compresses on one thread and gives no handle for writing a chunk
// already compressed). The libraries' own diagnostics are silenced; their failures come back as
// a message and, for a failed write, its errno.
#include "netcdf_writer.h"

#include <hdf5.h>
#include <netcdf.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& what, int system_error = 0)
      : std::runtime_error(what), error(system_error) {}
  int error;  // the errno of a failed write of the file, or 0
};

// The errno that the HDF5 library's file driver records in its error stack for a failed
// system call ("..., errno = 28, error message = ..."), or 0.
herr_t errno_of_frame(unsigned, const H5E_error2_t* frame, void* found) {
  if (frame->desc == nullptr) return 0;
  const char* at = std::strstr(frame->desc, "errno = ");
  if (at != nullptr && *static_cast<int*>(found) == 0) {
    *static_cast<int*>(found) = std::atoi(at + 8);
  }
  return 0;
}

// The errno of the system call that failed as the HDF5 library recorded it, else as it is now
// (read before another library call replaces them).
int failed_write_errno() {
  const int now = errno;
  int error = 0;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, errno_of_frame, &error);
  if (error == 0 && (now == ENOSPC || now == EFBIG || now == EDQUOT || now == EIO)) error = now;
  return error;
}

void check(int status, const std::string& what) {
  if (status == NC_NOERR) return;
  const int error = failed_write_errno();
  if (status == NC_ENOMEM) throw Failure(what + ": not enough memory");
  throw Failure(what + ": " + nc_strerror(status), error);
}

// A call of the HDF5 library, which returns a negative value for a failure.
template <typename T>
T check_h5(T status, const std::string& what) {
  if (status >= 0) return status;
  const int error = failed_write_errno();
  throw Failure(what + " (HDF5)", error);
}

void put_attribute(int ncid, int var, const noisecalc_nc_attribute& attribute) {
  const std::string what = std::string("attribute ") + attribute.name;
  if (attribute.text) {
    check(nc_put_att_text(ncid, var, attribute.name, std::char_traits<char>::length(attribute.text),
                          attribute.text),
          what);
  } else if (attribute.integers) {
    check(nc_put_att_int(ncid, var, attribute.name, NC_INT, attribute.count, attribute.integers),
          what);
  } else {
    check(nc_put_att_double(ncid, var, attribute.name, NC_DOUBLE, attribute.count, attribute.reals),
          what);
  }
}

nc_type type_of(int type) {
  switch (type) {
    case NOISECALC_NC_DOUBLE:
      return NC_DOUBLE;
    case NOISECALC_NC_FLOAT:
      return NC_FLOAT;
    case NOISECALC_NC_INT:
      return NC_INT;
    case NOISECALC_NC_STRING:
      return NC_STRING;
    default:
      throw Failure("a variable of an unknown type");
  }
}

void write(int ncid, const noisecalc_nc_dataset& dataset) {
  std::vector<int> dims(static_cast<std::size_t>(dataset.ndims));
  for (int d = 0; d < dataset.ndims; ++d) {
    check(nc_def_dim(ncid, dataset.dim_names[d], dataset.dim_lengths[d], &dims[d]),
          std::string("dimension ") + dataset.dim_names[d]);
  }
  std::vector<int> ids(static_cast<std::size_t>(dataset.nvariables));
  for (int v = 0; v < dataset.nvariables; ++v) {
    const noisecalc_nc_variable& var = dataset.variables[v];
    std::vector<int> var_dims;
    for (int d = 0; d < var.ndims; ++d) var_dims.push_back(dims.at(var.dims[d]));
    const std::string what = std::string("variable ") + var.name;
    check(nc_def_var(ncid, var.name, type_of(var.type), var.ndims, var_dims.data(), &ids[v]), what);
    if (var.type == NOISECALC_NC_FLOAT) {
      check(nc_def_var_chunking(ncid, ids[v], NC_CHUNKED, var.chunk), what + " chunks");
      check(nc_def_var_deflate(ncid, ids[v], 1, 1, 4), what + " compression");
      const float fill = std::numeric_limits<float>::quiet_NaN();
      check(nc_put_att_float(ncid, ids[v], "_FillValue", NC_FLOAT, 1, &fill), what);
    }
    for (std::size_t a = 0; a < var.nattributes; ++a)
      put_attribute(ncid, ids[v], var.attributes[a]);
  }
  for (std::size_t a = 0; a < dataset.nattributes; ++a) {
    put_attribute(ncid, NC_GLOBAL, dataset.attributes[a]);
  }
  check(nc_enddef(ncid), "end of definitions");

  for (int v = 0; v < dataset.nvariables; ++v) {
    const noisecalc_nc_variable& var = dataset.variables[v];
    if (var.slabs == nullptr) continue;  // written chunk by chunk
    const int leading = var.ndims - var.slab_dims;
    std::size_t slabs = 1;
    for (int d = 0; d < leading; ++d) slabs *= dataset.dim_lengths[var.dims[d]];
    std::vector<std::size_t> start(static_cast<std::size_t>(var.ndims), 0);
    std::vector<std::size_t> count(static_cast<std::size_t>(var.ndims), 1);
    for (int d = leading; d < var.ndims; ++d) count[d] = dataset.dim_lengths[var.dims[d]];
    for (std::size_t k = 0; k < slabs; ++k) {
      // The leading indexes of slab k, row-major.
      std::size_t rest = k;
      for (int d = leading - 1; d >= 0; --d) {
        const std::size_t n = dataset.dim_lengths[var.dims[d]];
        start[d] = rest % n;
        rest /= n;
      }
      const std::string what = std::string("values of ") + var.name;
      const void* data = var.slabs[k];
      switch (var.type) {
        case NOISECALC_NC_DOUBLE:
          check(nc_put_vara_double(ncid, ids[v], start.data(), count.data(),
                                   static_cast<const double*>(data)),
                what);
          break;
        case NOISECALC_NC_STRING:
          check(nc_put_vara_string(ncid, ids[v], start.data(), count.data(),
                                   const_cast<const char**>(static_cast<const char* const*>(data))),
                what);
          break;
        default:
          check(nc_put_vara_int(ncid, ids[v], start.data(), count.data(),
                                static_cast<const int*>(data)),
                what);
      }
    }
  }
}

// One filter of a variable's pipeline as the file records it.
struct Filter {
  H5Z_filter_t id;
  unsigned flags;
  std::vector<unsigned> parameters;
};

// A float variable whose chunks are written: its data set and its pipeline.
struct Chunked {
  hid_t dataset = -1;
  std::size_t values = 0;  // in a chunk
  std::vector<Filter> filters;
};

// The pipeline of a data set, refused when it names a filter this writer does not apply.
std::vector<Filter> pipeline_of(hid_t dataset, const std::string& what) {
  const hid_t plist = check_h5(H5Dget_create_plist(dataset), what + " pipeline");
  const std::unique_ptr<const hid_t, void (*)(const hid_t*)> closed(
      &plist, [](const hid_t* p) { H5Pclose(*p); });
  std::vector<Filter> filters;
  const int n = check_h5(H5Pget_nfilters(plist), what + " pipeline");
  for (int i = 0; i < n; ++i) {
    Filter f{};
    std::size_t count = 8;
    f.parameters.resize(count);
    unsigned config = 0;
    char name[64];
    f.id = check_h5(H5Pget_filter2(plist, static_cast<unsigned>(i), &f.flags, &count,
                                   f.parameters.data(), sizeof name, name, &config),
                    what + " pipeline");
    f.parameters.resize(std::min<std::size_t>(count, 8));
    if (f.id != H5Z_FILTER_SHUFFLE && f.id != H5Z_FILTER_DEFLATE) {
      throw Failure(what + ": the filter " + std::to_string(f.id) +
                    " is not one this writer applies");
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

// The bytes of n elements of size bytes each, regrouped by byte: every element's first byte,
// then every second byte, ... (HDF5's shuffle filter, which makes the bytes of values that
// change slowly compress better).
void shuffle(const unsigned char* in, std::size_t n, std::size_t size, unsigned char* out) {
  for (std::size_t b = 0; b < size; ++b) {
    unsigned char* to = out + b * n;
    for (std::size_t i = 0; i < n; ++i) to[i] = in[i * size + b];
  }
}

}  // namespace

struct noisecalc_nc_file {
  hid_t file = -1;
  std::vector<int> ndims;                         // by variable
  std::vector<std::unique_ptr<Chunked>> chunked;  // by variable; null for a coordinate
};

namespace {

void close_file(noisecalc_nc_file& f, bool checked) {
  for (auto& c : f.chunked) {
    if (c && c->dataset >= 0) {
      const herr_t status = H5Dclose(c->dataset);
      c->dataset = -1;
      if (checked) check_h5(status, "close");
    }
  }
  if (f.file >= 0) {
    const herr_t status = H5Fclose(f.file);
    f.file = -1;
    if (checked) check_h5(status, "close");
  }
}

void report(const std::exception& e, int* error, char* message, std::size_t message_size) {
  const auto* failure = dynamic_cast<const Failure*>(&e);
  if (error) *error = failure ? failure->error : 0;
  std::snprintf(message, message_size, "%s", e.what());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int noisecalc_nc_version(void) {
  return NOISECALC_NETCDF_WRITER_VERSION;
}

__attribute__((visibility("default"))) noisecalc_nc_file* noisecalc_nc_open(
    const noisecalc_nc_dataset* dataset, const char* path, int* error, char* message,
    std::size_t message_size) {
  // No clean-up of the HDF5 library when the process ends: after a failed write (a full disk)
  // the library keeps a file it could not close, and closing it again at the exit would crash.
  // Every file is closed here. Only before the library's first call does this take effect.
  H5dont_atexit();
  // HDF5 prints a stack of diagnostics for every failure; the message says what failed.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  *error = 0;
  int ncid = -1;
  auto made = std::make_unique<noisecalc_nc_file>();
  try {
    check(nc_create(path, NC_NETCDF4 | NC_CLOBBER, &ncid), "create");
    write(ncid, *dataset);
    const int status = nc_close(ncid);
    ncid = -1;
    check(status, "close");
    made->file = check_h5(H5Fopen(path, H5F_ACC_RDWR, H5P_DEFAULT), "open");
    for (int v = 0; v < dataset->nvariables; ++v) {
      const noisecalc_nc_variable& var = dataset->variables[v];
      made->ndims.push_back(var.ndims);
      made->chunked.emplace_back();
      if (var.slabs != nullptr) continue;
      auto c = std::make_unique<Chunked>();
      const std::string what = std::string("variable ") + var.name;
      c->dataset = check_h5(H5Dopen2(made->file, var.name, H5P_DEFAULT), what);
      c->values = 1;
      for (int d = 0; d < var.ndims; ++d) c->values *= var.chunk[d];
      c->filters = pipeline_of(c->dataset, what);
      made->chunked.back() = std::move(c);
    }
    return made.release();
  } catch (const std::exception& e) {
    // The file is left to the caller, which removes it.
    if (ncid >= 0) nc_close(ncid);
    close_file(*made, false);
    report(e, error, message, message_size);
    return nullptr;
  }
}

__attribute__((visibility("default"))) std::size_t noisecalc_nc_bound(const noisecalc_nc_file* file,
                                                                      int v) {
  const Chunked& c = *file->chunked[static_cast<std::size_t>(v)];
  const std::size_t bytes = c.values * sizeof(float);
  return std::max<std::size_t>(bytes, compressBound(static_cast<uLong>(bytes)));
}

__attribute__((visibility("default"))) int noisecalc_nc_encode(const noisecalc_nc_file* file, int v,
                                                               const float* values, void* out,
                                                               std::size_t* size, unsigned* mask,
                                                               char* message,
                                                               std::size_t message_size) {
  try {
    const Chunked& c = *file->chunked[static_cast<std::size_t>(v)];
    const std::size_t bytes = c.values * sizeof(float);
    // The chunk passes from one buffer to the other, filter by filter, ending in out.
    std::vector<unsigned char> a(reinterpret_cast<const unsigned char*>(values),
                                 reinterpret_cast<const unsigned char*>(values) + bytes);
    std::vector<unsigned char> b;
    std::size_t length = bytes;
    *mask = 0;
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      const Filter& f = c.filters[i];
      if (f.id == H5Z_FILTER_SHUFFLE) {
        const std::size_t element = f.parameters.empty() ? sizeof(float) : f.parameters[0];
        if (element > 1 && length % element == 0) {
          b.resize(length);
          shuffle(a.data(), length / element, element, b.data());
          a.swap(b);
        }
      } else {
        const int level =
            f.parameters.empty() ? Z_DEFAULT_COMPRESSION : static_cast<int>(f.parameters[0]);
        uLongf packed = compressBound(static_cast<uLong>(length));
        b.resize(packed);
        const int status =
            compress2(b.data(), &packed, a.data(), static_cast<uLong>(length), level);
        if (status == Z_OK) {
          b.resize(packed);
          a.swap(b);
          length = packed;
        } else if (f.flags & H5Z_FLAG_OPTIONAL) {
          *mask |= 1U << i;  // stored without it, as HDF5 does for an optional filter
        } else {
          throw Failure(status == Z_MEM_ERROR ? "compression: not enough memory"
                                              : "compression failed");
        }
      }
    }
    std::memcpy(out, a.data(), length);
    *size = length;
    return 0;
  } catch (const std::bad_alloc&) {
    std::snprintf(message, message_size, "%s", "compression: not enough memory");
    return -1;
  } catch (const std::exception& e) {
    std::snprintf(message, message_size, "%s", e.what());
    return -1;
  }
}

__attribute__((visibility("default"))) int noisecalc_nc_put_chunk(
    noisecalc_nc_file* file, int v, const std::size_t* offset, unsigned mask, const void* data,
    std::size_t size, int* error, char* message, std::size_t message_size) {
  *error = 0;
  try {
    const Chunked& c = *file->chunked[static_cast<std::size_t>(v)];
    std::vector<hsize_t> at(offset, offset + file->ndims[static_cast<std::size_t>(v)]);
    check_h5(H5Dwrite_chunk(c.dataset, H5P_DEFAULT, mask, at.data(), size, data), "chunk");
    return 0;
  } catch (const std::exception& e) {
    report(e, error, message, message_size);
    return -1;
  }
}

__attribute__((visibility("default"))) int noisecalc_nc_close(noisecalc_nc_file* file, int* error,
                                                              char* message,
                                                              std::size_t message_size) {
  *error = 0;
  const std::unique_ptr<noisecalc_nc_file> owned(file);
  try {
    close_file(*file, true);
    return 0;
  } catch (const std::exception& e) {
    close_file(*file, false);
    report(e, error, message, message_size);
    return -1;
  }
}

}  // extern "C"
