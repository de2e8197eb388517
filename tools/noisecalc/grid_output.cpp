// Evaluating and writing the maps of a grid.
#include "grid_output.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <variant>

#include "atomic_file.hpp"
#include "geotiff_loader.hpp"
#include "library_output.hpp"
#include "netcdf_loader.hpp"
#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"
#include "noisemodel/writers.hpp"

namespace noisecalc {

using noisemodel::Period;
using noisemodel::Time;

noisemodel::GridRequest GridMaps::request(std::size_t k) const {
  noisemodel::GridRequest r = base;
  r.freq = freqs[k % freqs.size()];
  k /= freqs.size();
  r.time = times[k % times.size()];
  r.period = periods[k / times.size()];
  return r;
}

namespace {

// The names of the period and time coordinates, as the point command's CSV names them.
const char* period_column(const GridMaps& maps) {
  return maps.periods.front().kind() == Period::Kind::season ? "season" : "month";
}
const char* time_column(const GridMaps& maps) {
  switch (maps.times.front().kind()) {
    case Time::Kind::lmt:
      return "lmt_h";
    case Time::Kind::utc:
      return "utc_h";
    default:
      return "block";
  }
}

std::string time_text(const Time& t) {
  if (t.kind() == Time::Kind::block) return std::to_string(t.block());
  return noisemodel::real_text(t.hours());
}

// Points per chunk of CSV text, and chunks formatted at once before they are written in order.
constexpr std::size_t CHUNK_POINTS = 8192;
constexpr std::size_t CHUNKS_AT_ONCE = 64;

}  // namespace

void write_grid_csv(const noisemodel::Database& database, const GridMaps& maps,
                    noisemodel::Unit unit, const std::function<void(std::string_view)>& write) {
  std::string header = "lat_deg,lon_deg,";
  header += period_column(maps);
  header += ',';
  header += time_column(maps);
  header += ",freq_mhz";
  for (const noisemodel::Quantity q : maps.base.quantities) {
    header += ',';
    header += noisemodel::csv_column(q, unit);
  }
  header += "\r\n";

  const std::size_t nlat = maps.base.lat.size(), nlon = maps.base.lon.size();
  const std::size_t points = nlat * nlon;
  // The coordinates as the model took them, REALs.
  std::vector<std::string> lat_text(nlat), lon_text(nlon);
  for (std::size_t i = 0; i < nlat; ++i) {
    lat_text[i] = noisemodel::real_text(static_cast<noisemodel::REAL>(maps.base.lat[i]));
  }
  for (std::size_t j = 0; j < nlon; ++j) {
    lon_text[j] = noisemodel::real_text(static_cast<noisemodel::REAL>(maps.base.lon[j]));
  }
  tbb::task_arena arena(maps.base.threads == 0 ? tbb::task_arena::automatic
                                               : static_cast<int>(maps.base.threads));
  std::vector<std::string> chunks(CHUNKS_AT_ONCE);
  for (std::size_t k = 0; k < maps.maps(); ++k) {
    const noisemodel::GridRequest request = maps.request(k);
    const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
    // The header once the first map is made, so that a request the model refuses writes
    // nothing.
    if (k == 0) write(header);
    // The coordinates this map shares with every row.
    std::string shared = ",";
    shared += std::to_string(request.period.value());
    shared += ',';
    shared += time_text(request.time);
    shared += ',';
    if (!std::isnan(request.freq)) shared += noisemodel::real_text(request.freq);
    const std::size_t nchunks = (points + CHUNK_POINTS - 1) / CHUNK_POINTS;
    for (std::size_t first = 0; first < nchunks; first += CHUNKS_AT_ONCE) {
      const std::size_t batch = std::min(CHUNKS_AT_ONCE, nchunks - first);
      arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, batch, [&](std::size_t c) {
          std::string& out = chunks[c];
          out.clear();
          const std::size_t begin = (first + c) * CHUNK_POINTS;
          const std::size_t end = std::min(points, begin + CHUNK_POINTS);
          for (std::size_t p = begin; p < end; ++p) {
            out += lat_text[p / nlon];
            out += ',';
            out += lon_text[p % nlon];
            out += shared;
            for (const auto& values : grid.values) {
              out += ',';
              noisemodel::append_csv_real(out, values[p]);
            }
            out += "\r\n";
          }
        });
      });
      for (std::size_t c = 0; c < batch; ++c) write(chunks[c]);
    }
  }
}

namespace {

// The attributes of a variable or of the file, held so that their texts outlive the call.
struct Attributes {
  std::vector<noisemodel::GridAttribute> held;
  std::vector<noisecalc_nc_attribute> list;

  void add(noisemodel::GridAttribute attribute) { held.push_back(std::move(attribute)); }
  const std::vector<noisecalc_nc_attribute>& made() {
    list.clear();
    for (const noisemodel::GridAttribute& a : held) {
      noisecalc_nc_attribute out{a.name.c_str(), nullptr, nullptr, nullptr, 0};
      if (const auto* text = std::get_if<std::string>(&a.value)) {
        out.text = text->c_str();
      } else if (const auto* integers = std::get_if<std::vector<std::int32_t>>(&a.value)) {
        out.integers = integers->data();
        out.count = integers->size();
      } else {
        const auto& reals = std::get<std::vector<double>>(a.value);
        out.reals = reals.data();
        out.count = reals.size();
      }
      list.push_back(out);
    }
    return list;
  }
};

int nc_type_of(noisemodel::ValueType type) {
  switch (type) {
    case noisemodel::ValueType::int32:
      return NOISECALC_NC_INT;
    case noisemodel::ValueType::float64:
      return NOISECALC_NC_DOUBLE;
    default:
      return NOISECALC_NC_STRING;
  }
}

}  // namespace

void write_grid_netcdf(const noisemodel::Database& database, const GridMaps& maps,
                       noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                       const std::optional<std::string>& path, std::ostream& out) {
  // Every map of every quantity is evaluated before the file is made.
  std::vector<noisemodel::GridResult> grids;
  grids.reserve(maps.maps());
  for (std::size_t k = 0; k < maps.maps(); ++k) {
    grids.push_back(noisemodel::evaluate_grid(database, maps.request(k)));
  }

  noisemodel::GridAxes axes;
  axes.periods = maps.periods;
  axes.times = maps.times;
  axes.freqs = maps.freqs;
  axes.lat = maps.base.lat;
  axes.lon = maps.base.lon;
  axes.manmade = maps.base.manmade;
  axes.options = maps.base.options;
  const noisemodel::GridLayout layout = noisemodel::grid_layout(axes);

  std::vector<std::string> dim_names;
  std::vector<std::size_t> dim_lengths;
  for (const auto& [name, length] : layout.dimensions) {
    dim_names.push_back(name);
    dim_lengths.push_back(length);
  }
  std::vector<const char*> dim_pointers;
  for (const std::string& name : dim_names) dim_pointers.push_back(name.c_str());
  const auto dims_of = [&](const std::vector<std::string>& names) {
    std::vector<int> numbers;
    for (const std::string& name : names) {
      numbers.push_back(static_cast<int>(std::find(dim_names.begin(), dim_names.end(), name) -
                                         dim_names.begin()));
    }
    return numbers;
  };

  // The coordinates first, then the quantities, each named, typed and described by the schema.
  const std::size_t ncoordinates = layout.coordinates.size();
  const std::size_t nquantities = maps.base.quantities.size();
  std::vector<Attributes> var_attributes(ncoordinates + nquantities);
  std::vector<std::vector<int>> var_dims(ncoordinates + 1);
  std::vector<const void*> coordinate_values(ncoordinates);
  std::vector<const char*> texts(ncoordinates);
  std::vector<noisecalc_nc_variable> variables;
  for (std::size_t v = 0; v < ncoordinates; ++v) {
    const noisemodel::GridCoordinate& c = layout.coordinates[v];
    for (const noisemodel::GridAttribute& a : c.attributes) var_attributes[v].add(a);
    var_dims[v] = dims_of(c.dims);
    switch (c.type) {
      case noisemodel::ValueType::int32:
        coordinate_values[v] = c.integers.data();
        break;
      case noisemodel::ValueType::float64:
        coordinate_values[v] = c.reals.data();
        break;
      default:
        texts[v] = c.text.c_str();
        coordinate_values[v] = &texts[v];
    }
    // Each coordinate in one slab.
    variables.push_back({c.name.c_str(), nc_type_of(c.type), static_cast<int>(var_dims[v].size()),
                         var_dims[v].data(), static_cast<int>(var_dims[v].size()),
                         &coordinate_values[v], 0, nullptr});
  }
  var_dims[ncoordinates] = dims_of(layout.data_dims);
  const std::vector<int>& data_dims = var_dims[ncoordinates];
  const std::vector<noisemodel::Variable> described =
      noisemodel::variables(maps.base.quantities, unit);
  std::vector<std::vector<const void*>> slabs(nquantities);
  for (std::size_t q = 0; q < nquantities; ++q) {
    Attributes& a = var_attributes[ncoordinates + q];
    a.add({"long_name", described[q].long_name});
    a.add({"units", described[q].units});
    for (const noisemodel::GridAttribute& attribute : layout.data_attributes) a.add(attribute);
    // The maps in the order of the leading dimensions, each a slab over lat and lon.
    for (const noisemodel::GridResult& grid : grids) slabs[q].push_back(grid.values[q].data());
    variables.push_back({described[q].name.c_str(), NOISECALC_NC_FLOAT,
                         static_cast<int>(data_dims.size()), data_dims.data(), 2, slabs[q].data(),
                         0, nullptr});
  }
  for (std::size_t v = 0; v < variables.size(); ++v) {
    const auto& list = var_attributes[v].made();
    variables[v].nattributes = list.size();
    variables[v].attributes = list.data();
  }

  Attributes global;
  for (const auto& [name, text] : noisemodel::file_attributes()) global.add({name, text});
  std::vector<std::int32_t> integers;
  for (const noisemodel::Attribute& attribute : attributes) {
    if (const auto* text = std::get_if<std::string>(&attribute.value)) {
      global.add({attribute.name, *text});
    } else {
      global.add({attribute.name, std::vector<std::int32_t>{static_cast<std::int32_t>(
                                      std::get<std::int64_t>(attribute.value))}});
    }
  }
  const auto& global_list = global.made();

  const noisecalc_nc_dataset dataset{
      static_cast<int>(dim_names.size()),
      dim_pointers.data(),
      dim_lengths.data(),
      static_cast<int>(variables.size()),
      variables.data(),
      global_list.size(),
      global_list.data(),
  };
  write_library_output([&](const std::string& file) { write_netcdf(dataset, file); }, path, out);
}

void write_grid_geotiff(const noisemodel::Database& database, const GridMaps& maps,
                        noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                        const std::optional<std::string>& path, std::ostream& out) {
  const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, maps.request(0));
  const std::vector<double>& lat = maps.base.lat;
  const std::vector<double>& lon = maps.base.lon;
  const std::size_t nlat = lat.size(), nlon = lon.size();
  // The coordinates as their decimals in the CSV, the pixels centred on them.
  const auto decimal = [](double v) {
    return noisemodel::decimal_value(static_cast<noisemodel::REAL>(v));
  };
  const double lat_first = decimal(lat.front()), lat_last = decimal(lat.back());
  const double lon_first = decimal(lon.front()), lon_last = decimal(lon.back());
  const double dlat = (lat_last - lat_first) / static_cast<double>(nlat - 1);
  const double dlon = (lon_last - lon_first) / static_cast<double>(nlon - 1);

  // Each band's rows north to south: the map's rows (south first) in reverse.
  const std::vector<noisemodel::Variable> described =
      noisemodel::variables(maps.base.quantities, unit);
  std::vector<std::vector<float>> rows(described.size(), std::vector<float>(nlat * nlon));
  for (std::size_t q = 0; q < described.size(); ++q) {
    for (std::size_t i = 0; i < nlat; ++i) {
      std::copy_n(grid.values[q].begin() + static_cast<std::ptrdiff_t>((nlat - 1 - i) * nlon), nlon,
                  rows[q].begin() + static_cast<std::ptrdiff_t>(i * nlon));
    }
  }
  std::vector<std::vector<noisecalc_gt_item>> band_items(described.size());
  std::vector<noisecalc_gt_band> bands;
  for (std::size_t q = 0; q < described.size(); ++q) {
    band_items[q] = {{"units", described[q].units.c_str()},
                     {"long_name", described[q].long_name.c_str()}};
    bands.push_back(
        {described[q].name.c_str(), band_items[q].size(), band_items[q].data(), rows[q].data()});
  }

  // The file's attributes, then the provenance; an integer as its decimal text.
  std::vector<std::pair<std::string, std::string>> texts = noisemodel::file_attributes();
  for (const noisemodel::Attribute& attribute : attributes) {
    const auto* text = std::get_if<std::string>(&attribute.value);
    texts.emplace_back(attribute.name,
                       text ? *text : std::to_string(std::get<std::int64_t>(attribute.value)));
  }
  std::vector<noisecalc_gt_item> items{{"AREA_OR_POINT", "Area"}};
  for (const auto& [key, value] : texts) items.push_back({key.c_str(), value.c_str()});

  const std::string wkt(noisemodel::WGS84_WKT);
  const noisecalc_gt_raster raster{
      static_cast<int>(nlon),
      static_cast<int>(nlat),
      {lon_first - dlon / 2, dlon, 0.0, lat_last + dlat / 2, 0.0, -dlat},
      wkt.c_str(),
      items.size(),
      items.data(),
      static_cast<int>(bands.size()),
      bands.data(),
  };
  write_library_output([&](const std::string& file) { write_geotiff(raster, file); }, path, out);
}

}  // namespace noisecalc
