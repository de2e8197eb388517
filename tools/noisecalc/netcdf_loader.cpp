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
  noisecalc_nc_write_fn write = nullptr;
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
      w.write = reinterpret_cast<noisecalc_nc_write_fn>(::dlsym(module, "noisecalc_nc_write"));
      if (!version || !w.write || version() != NOISECALC_NETCDF_WRITER_VERSION) {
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

void write_netcdf(const noisecalc_nc_dataset& dataset, const std::string& path) {
  const Writer& w = writer();
  int error = 0;
  char message[512] = {};
  if (w.write(&dataset, path.c_str(), &error, message, sizeof message) != 0) {
    throw NetcdfError("netCDF: " + noisemodel::shown(message), error);
  }
}

}  // namespace noisecalc
