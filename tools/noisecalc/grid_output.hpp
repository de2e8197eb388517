// The grid command's maps and files: one map per period x time x frequency of the request,
// evaluated and written in blocks of rows (parts of rows where a row is long), so that a grid of
// any size takes a bounded memory: as CSV (one row per point of each map, formatted by worker
// threads in chunks that a thread of its own writes in order while the next block is made) or as
// netCDF by the conventions of climate and forecast data, in the layout of the schema
// (noisemodel::grid_layout): the coordinates, one variable per quantity in chunks compressed by
// the workers, the grid mapping, the request and the provenance as global attributes.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/schema.hpp"
#include "output.hpp"

namespace noisecalc {

struct GridMaps {
  // The axes, the setting, the options, the quantities and the threads of every map.
  noisemodel::GridRequest base;
  std::vector<noisemodel::Period> periods;  // one kind
  std::vector<noisemodel::Time> times;      // one kind
  std::vector<noisemodel::REAL> freqs;

  std::size_t maps() const { return periods.size() * times.size() * freqs.size(); }
  // The request of map k, in the order period, time, frequency (the last varying fastest).
  noisemodel::GridRequest request(std::size_t k) const;
};

// Writes the grid as CSV, block by block of each map in turn: into an output file (its signals
// held back between blocks as the file's), or as text given to write (a workbook's records).
void write_grid_csv(const noisemodel::Database& database, const GridMaps& maps,
                    noisemodel::Unit unit, Output& output);
void write_grid_csv(const noisemodel::Database& database, const GridMaps& maps,
                    noisemodel::Unit unit, const std::function<void(std::string_view)>& write);

// Writes the grid as netCDF to the -o path by the layout of the schema, block by block of each
// map in turn; the global attributes name the request and the provenance. The file is defined
// before the first value is evaluated, and is put in place only once whole.
void write_grid_netcdf(const noisemodel::Database& database, const GridMaps& maps,
                       noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                       const std::optional<std::string>& path, std::ostream& out);

// Writes the grid's one map as GeoTIFF to the -o path: one Float32 band per quantity (its
// name, units and long_name), rows north to south, the pixels centred on the grid's points
// (EPSG:4326, AREA_OR_POINT=Area, NaN nodata), the provenance as the data set's metadata. The
// grid has one period, time and frequency and at least two points along each axis.
void write_grid_geotiff(const noisemodel::Database& database, const GridMaps& maps,
                        noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                        const std::optional<std::string>& path, std::ostream& out);

}  // namespace noisecalc
