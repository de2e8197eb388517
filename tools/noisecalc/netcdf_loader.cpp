// Opening the netCDF writer module and calling it.
#include "netcdf_loader.hpp"

#include "noisemodel/text.hpp"

namespace noisecalc {
namespace {

struct Writer {
  noisecalc_nc_open_fn open = nullptr;
  noisecalc_nc_bound_fn bound = nullptr;
  noisecalc_nc_encode_fn encode = nullptr;
  noisecalc_nc_put_chunk_fn put_chunk = nullptr;
  noisecalc_nc_close_fn close = nullptr;
};

// The module's functions, found once for the life of the process.
const Writer& writer() {
  static constexpr WriterModule NETCDF{"noisecalc-netcdf.so", "netCDF output",
                                       "netCDF writer",       "noisecalc_nc_version",
                                       "noisecalc_nc_open",   NOISECALC_NETCDF_WRITER_VERSION,
                                       "CSV and JSON output"};
  static const Writer found = [] {
    Writer w;
    w.open = reinterpret_cast<noisecalc_nc_open_fn>(open_writer(NETCDF));
    w.bound =
        reinterpret_cast<noisecalc_nc_bound_fn>(writer_function(NETCDF, "noisecalc_nc_bound"));
    w.encode =
        reinterpret_cast<noisecalc_nc_encode_fn>(writer_function(NETCDF, "noisecalc_nc_encode"));
    w.put_chunk = reinterpret_cast<noisecalc_nc_put_chunk_fn>(
        writer_function(NETCDF, "noisecalc_nc_put_chunk"));
    w.close =
        reinterpret_cast<noisecalc_nc_close_fn>(writer_function(NETCDF, "noisecalc_nc_close"));
    return w;
  }();
  return found;
}

}  // namespace

NetcdfFile::NetcdfFile(const noisecalc_nc_dataset& dataset, const std::string& path) {
  int error = 0;
  char message[512] = {};
  file_ = writer().open(&dataset, path.c_str(), &error, message, sizeof message);
  if (!file_) throw WriterError("netCDF: " + noisemodel::shown(message), error);
}

NetcdfFile::~NetcdfFile() {
  if (!file_) return;
  int error = 0;
  char message[512] = {};
  writer().close(file_, &error, message, sizeof message);
}

std::size_t NetcdfFile::bound(int v) const {
  return writer().bound(file_, v);
}

unsigned NetcdfFile::encode(int v, const float* values, std::vector<unsigned char>& out) const {
  out.resize(bound(v));
  std::size_t size = 0;
  unsigned mask = 0;
  char message[512] = {};
  if (writer().encode(file_, v, values, out.data(), &size, &mask, message, sizeof message) != 0) {
    throw WriterError("netCDF: " + noisemodel::shown(message));
  }
  out.resize(size);
  return mask;
}

void NetcdfFile::put_chunk(int v, const std::size_t* offset, unsigned mask,
                           const std::vector<unsigned char>& bytes) {
  int error = 0;
  char message[512] = {};
  if (writer().put_chunk(file_, v, offset, mask, bytes.data(), bytes.size(), &error, message,
                         sizeof message) != 0) {
    throw WriterError("netCDF: " + noisemodel::shown(message), error);
  }
}

void NetcdfFile::close() {
  noisecalc_nc_file* file = file_;
  file_ = nullptr;
  int error = 0;
  char message[512] = {};
  if (writer().close(file, &error, message, sizeof message) != 0) {
    throw WriterError("netCDF: " + noisemodel::shown(message), error);
  }
}

}  // namespace noisecalc
