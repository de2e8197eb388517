// Opening the netCDF writer module and calling it.
#include "netcdf_loader.hpp"

#include <dlfcn.h>

#include <string>

#include "noisemodel/api.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {

std::vector<std::filesystem::path> netcdf_writer_places(const std::filesystem::path& exe) {
  const std::filesystem::path folder = exe.parent_path();
  return {folder / NETCDF_WRITER_FILE, folder / ".." / "lib" / "noisesuite" / NETCDF_WRITER_FILE};
}

namespace {

struct Writer {
  noisecalc_nc_open_fn open = nullptr;
  noisecalc_nc_bound_fn bound = nullptr;
  noisecalc_nc_encode_fn encode = nullptr;
  noisecalc_nc_put_chunk_fn put_chunk = nullptr;
  noisecalc_nc_close_fn close = nullptr;
};

// The module, opened once for the life of the process.
const Writer& writer() {
  static const Writer opened = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
      throw NetcdfError("netCDF output: the folder of noisecalc is not known: " + ec.message());
    const std::vector<std::filesystem::path> places = netcdf_writer_places(exe);
    for (const std::filesystem::path& place : places) {
      if (!std::filesystem::exists(place, ec)) continue;
      void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char* reason = ::dlerror();
        throw NetcdfError("netCDF output: the writer " + noisemodel::shown(place.string()) +
                          " cannot be loaded: " + noisemodel::shown(reason ? reason : "unknown"));
      }
      Writer w;
      const auto version =
          reinterpret_cast<noisecalc_nc_version_fn>(::dlsym(module, "noisecalc_nc_version"));
      w.open = reinterpret_cast<noisecalc_nc_open_fn>(::dlsym(module, "noisecalc_nc_open"));
      w.bound = reinterpret_cast<noisecalc_nc_bound_fn>(::dlsym(module, "noisecalc_nc_bound"));
      w.encode = reinterpret_cast<noisecalc_nc_encode_fn>(::dlsym(module, "noisecalc_nc_encode"));
      w.put_chunk =
          reinterpret_cast<noisecalc_nc_put_chunk_fn>(::dlsym(module, "noisecalc_nc_put_chunk"));
      w.close = reinterpret_cast<noisecalc_nc_close_fn>(::dlsym(module, "noisecalc_nc_close"));
      if (!version || version() != NOISECALC_NETCDF_WRITER_VERSION || !w.open || !w.bound ||
          !w.encode || !w.put_chunk || !w.close) {
        ::dlclose(module);
        throw NetcdfError("netCDF output: " + noisemodel::shown(place.string()) +
                          " is not the netCDF writer of this noisecalc " +
                          std::string(noisemodel::tool_version()));
      }
      return w;
    }
    std::string where;
    for (const std::filesystem::path& place : places) {
      where += (where.empty() ? "" : " or ") + noisemodel::shown(place.lexically_normal().string());
    }
    throw NetcdfError("netCDF output: the writer is not installed (looked for " + where +
                      "); CSV and JSON output do not need it");
  }();
  return opened;
}

}  // namespace

NetcdfFile::NetcdfFile(const noisecalc_nc_dataset& dataset, const std::string& path) {
  int error = 0;
  char message[512] = {};
  file_ = writer().open(&dataset, path.c_str(), &error, message, sizeof message);
  if (!file_) throw NetcdfError("netCDF: " + noisemodel::shown(message), error);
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
    throw NetcdfError("netCDF: " + noisemodel::shown(message));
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
    throw NetcdfError("netCDF: " + noisemodel::shown(message), error);
  }
}

void NetcdfFile::close() {
  noisecalc_nc_file* file = file_;
  file_ = nullptr;
  int error = 0;
  char message[512] = {};
  if (writer().close(file, &error, message, sizeof message) != 0) {
    throw NetcdfError("netCDF: " + noisemodel::shown(message), error);
  }
}

}  // namespace noisecalc
