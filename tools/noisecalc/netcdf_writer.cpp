// The netCDF writer module of noisecalc: a data set described in plain C types written as a
// netCDF-4 file by the library's nc_create, on disk, as every netCDF tool creates its files
// (so that any of them can open the file to edit it). The library's own diagnostics are
// silenced; its failures come back as a message and, for a failed write, its errno.
#include "netcdf_writer.h"

#include <hdf5.h>
#include <netcdf.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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

void check(int status, const std::string& what) {
  if (status == NC_NOERR) return;
  // Read before another library call replaces them: the errno of the system call that failed
  // as the HDF5 library recorded it, else as it is now.
  const int now = errno;
  int error = 0;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, errno_of_frame, &error);
  if (error == 0 && (now == ENOSPC || now == EFBIG || now == EDQUOT || now == EIO)) error = now;
  if (status == NC_ENOMEM) throw Failure(what + ": not enough memory");
  throw Failure(what + ": " + nc_strerror(status), error);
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
        case NOISECALC_NC_FLOAT:
          check(nc_put_vara_float(ncid, ids[v], start.data(), count.data(),
                                  static_cast<const float*>(data)),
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

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int noisecalc_nc_version(void) {
  return NOISECALC_NETCDF_WRITER_VERSION;
}

__attribute__((visibility("default"))) int noisecalc_nc_write(const noisecalc_nc_dataset* dataset,
                                                              const char* path, int* error,
                                                              char* message,
                                                              std::size_t message_size) {
  // No clean-up of the HDF5 library when the process ends: after a failed write (a full disk)
  // the library keeps a file it could not close, and closing it again at the exit would crash.
  // Every file is closed here. Only before the library's first call does this take effect.
  H5dont_atexit();
  // HDF5 prints a stack of diagnostics for every failure; the message says what failed.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  *error = 0;
  int ncid = -1;
  try {
    check(nc_create(path, NC_NETCDF4 | NC_CLOBBER, &ncid), "create");
    write(ncid, *dataset);
    const int status = nc_close(ncid);
    ncid = -1;
    check(status, "close");
    return 0;
  } catch (const Failure& e) {
    // The file is left to the caller, which removes it.
    if (ncid >= 0) nc_close(ncid);
    *error = e.error;
    std::snprintf(message, message_size, "%s", e.what());
    return -1;
  } catch (const std::exception& e) {
    if (ncid >= 0) nc_close(ncid);
    std::snprintf(message, message_size, "%s", e.what());
    return -1;
  }
}

}  // extern "C"
