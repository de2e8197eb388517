// Opening the netCDF writer module and calling it.
#include "netcdf_loader.hpp"

#include "noisemodel/text.hpp"

namespace noisecalc {

void write_netcdf(const noisecalc_nc_dataset& dataset, const std::string& path) {
  static constexpr WriterModule NETCDF{"noisecalc-netcdf.so", "netCDF output",
                                       "netCDF writer",       "noisecalc_nc_version",
                                       "noisecalc_nc_write",  NOISECALC_NETCDF_WRITER_VERSION,
                                       "CSV and JSON output"};
  const auto write = reinterpret_cast<noisecalc_nc_write_fn>(open_writer(NETCDF));
  int error = 0;
  char message[512] = {};
  if (write(&dataset, path.c_str(), &error, message, sizeof message) != 0) {
    throw WriterError("netCDF: " + noisemodel::shown(message), error);
  }
}

}  // namespace noisecalc
