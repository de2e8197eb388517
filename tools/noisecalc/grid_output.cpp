// Writing a grid as CSV and as netCDF.
#include "grid_output.hpp"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace noisecalc {

std::string grid_csv(const noisemodel::GridResult& grid, noisemodel::Unit unit) {
  std::string out = "lat_deg,lon_deg";
  for (const noisemodel::Quantity q : grid.quantities) {
    out += ',';
    out += noisemodel::csv_column(q, unit);
  }
  out += "\r\n";
  const std::size_t n = grid.lon.size();
  for (std::size_t i = 0; i < grid.lat.size(); ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The coordinates as the model took them, REALs.
      out += noisemodel::real_text(static_cast<noisemodel::REAL>(grid.lat[i]));
      out += ',';
      out += noisemodel::real_text(static_cast<noisemodel::REAL>(grid.lon[j]));
      for (const auto& values : grid.values) {
        out += ',';
        out += noisemodel::real_text(values[i * n + j]);
      }
      out += "\r\n";
    }
  }
  return out;
}

namespace {

void check(int status, const char* what) {
  if (status != NC_NOERR) {
    throw std::runtime_error(std::string("netCDF: ") + what + ": " + nc_strerror(status));
  }
}

void text_attribute(int ncid, int var, const char* name, std::string_view text) {
  check(nc_put_att_text(ncid, var, name, text.size(), text.data()), name);
}

}  // namespace

std::vector<unsigned char> grid_netcdf(const noisemodel::GridResult& grid, noisemodel::Unit unit,
                                       const OptionTexts& request,
                                       const noisemodel::Database& database) {
  int ncid = 0;
  check(nc_create_mem("noisecalc-grid.nc", NC_NETCDF4, 1 << 20, &ncid), "create");
  try {
    int lat_dim = 0, lon_dim = 0;
    check(nc_def_dim(ncid, "lat", grid.lat.size(), &lat_dim), "lat dimension");
    check(nc_def_dim(ncid, "lon", grid.lon.size(), &lon_dim), "lon dimension");
    int lat_var = 0, lon_var = 0;
    check(nc_def_var(ncid, "lat", NC_DOUBLE, 1, &lat_dim, &lat_var), "lat variable");
    text_attribute(ncid, lat_var, "standard_name", "latitude");
    text_attribute(ncid, lat_var, "long_name", "latitude");
    text_attribute(ncid, lat_var, "units", "degrees_north");
    text_attribute(ncid, lat_var, "axis", "Y");
    check(nc_def_var(ncid, "lon", NC_DOUBLE, 1, &lon_dim, &lon_var), "lon variable");
    text_attribute(ncid, lon_var, "standard_name", "longitude");
    text_attribute(ncid, lon_var, "long_name", "longitude (west negative, as entered)");
    text_attribute(ncid, lon_var, "units", "degrees_east");
    text_attribute(ncid, lon_var, "axis", "X");

    const int dims[2] = {lat_dim, lon_dim};
    std::vector<int> vars;
    for (const noisemodel::Quantity q : grid.quantities) {
      const noisemodel::QuantityInfo& entry = noisemodel::info(q);
      int var = 0;
      check(nc_def_var(ncid, std::string(entry.name).c_str(), NC_FLOAT, 2, dims, &var),
            "quantity variable");
      check(nc_def_var_deflate(ncid, var, 1, 1, 4), "compression");
      const float fill = std::numeric_limits<float>::quiet_NaN();
      check(nc_put_att_float(ncid, var, "_FillValue", NC_FLOAT, 1, &fill), "_FillValue");
      std::string long_name(entry.long_name);
      if (entry.median && unit == noisemodel::Unit::fa) long_name += ", Fa (dB above kT0b)";
      text_attribute(ncid, var, "long_name", long_name);
      text_attribute(ncid, var, "units", noisemodel::unit_of(q, unit));
      vars.push_back(var);
    }

    // The request and the provenance.
    for (const noisemodel::TextAttribute& attribute : noisemodel::CF_ATTRIBUTES) {
      text_attribute(ncid, NC_GLOBAL, std::string(attribute.name).c_str(), attribute.value);
    }
    text_attribute(ncid, NC_GLOBAL, "source",
                   "noisecalc " + std::string(noisemodel::tool_version()));
    for (const auto& [name, text] : request) {
      text_attribute(ncid, NC_GLOBAL, ("request_" + name).c_str(), text);
    }
    text_attribute(ncid, NC_GLOBAL, "database", database.resolved_folder().string());
    text_attribute(ncid, NC_GLOBAL, "database_as_given", database.folder().string());
    for (const noisemodel::FileRecord& file : database.files()) {
      text_attribute(ncid, NC_GLOBAL, ("sha256_" + file.name).c_str(), file.sha256);
    }

    check(nc_enddef(ncid), "end of definitions");
    check(nc_put_var_double(ncid, lat_var, grid.lat.data()), "lat values");
    check(nc_put_var_double(ncid, lon_var, grid.lon.data()), "lon values");
    for (std::size_t q = 0; q < vars.size(); ++q) {
      check(nc_put_var_float(ncid, vars[q], grid.values[q].data()), "quantity values");
    }
  } catch (...) {
    NC_memio ignored{};
    nc_close_memio(ncid, &ignored);
    std::free(ignored.memory);
    throw;
  }
  NC_memio memory{};
  check(nc_close_memio(ncid, &memory), "close");
  const auto* bytes = static_cast<const unsigned char*>(memory.memory);
  std::vector<unsigned char> file(bytes, bytes + memory.size);
  std::free(memory.memory);
  return file;
}

}  // namespace noisecalc
