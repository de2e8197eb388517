// Evaluating and writing the maps of a grid.
#include "grid_output.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>

#include "netcdf_loader.hpp"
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
                    noisemodel::Unit unit, Output& output) {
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
    if (k == 0) output.write(header);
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
      for (std::size_t c = 0; c < batch; ++c) output.write(chunks[c]);
    }
  }
}

namespace {

// The attributes of a variable or of the file, held so that their texts outlive the call.
struct Attributes {
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, int>> integers;
  std::vector<noisecalc_nc_attribute> list;

  void text(std::string name, std::string value) {
    texts.emplace_back(std::move(name), std::move(value));
  }
  void integer(std::string name, int value) { integers.emplace_back(std::move(name), value); }
  const std::vector<noisecalc_nc_attribute>& made() {
    list.clear();
    for (const auto& [name, value] : texts) list.push_back({name.c_str(), value.c_str(), 0});
    for (const auto& [name, value] : integers) list.push_back({name.c_str(), nullptr, value});
    return list;
  }
};

int nc_type_of(noisemodel::ValueType type) {
  switch (type) {
    case noisemodel::ValueType::int32:
      return NOISECALC_NC_INT;
    case noisemodel::ValueType::float32:
      return NOISECALC_NC_FLOAT;
    case noisemodel::ValueType::float64:
      return NOISECALC_NC_DOUBLE;
    default:
      return NOISECALC_NC_STRING;
  }
}

}  // namespace

std::vector<unsigned char> grid_netcdf(const noisemodel::Database& database, const GridMaps& maps,
                                       noisemodel::Unit unit,
                                       const std::vector<noisemodel::Attribute>& attributes) {
  // Every map of every quantity is evaluated before the file is made.
  std::vector<noisemodel::GridResult> grids;
  grids.reserve(maps.maps());
  for (std::size_t k = 0; k < maps.maps(); ++k) {
    grids.push_back(noisemodel::evaluate_grid(database, maps.request(k)));
  }

  const Time::Kind time_kind = maps.times.front().kind();
  // A grid of quantities that depend on no frequency (fam), asked without one, has no
  // frequency axis: a coordinate holds no missing value.
  const bool frequency = !(maps.freqs.size() == 1 && std::isnan(maps.freqs.front()));
  const std::vector<noisemodel::GridCoordinate> coordinates =
      noisemodel::grid_coordinates(maps.periods.front().kind(), time_kind, frequency);

  std::vector<int> periods;
  for (const Period& p : maps.periods) periods.push_back(p.value());
  std::vector<float> hours;
  std::vector<int> blocks;
  for (const Time& t : maps.times) {
    hours.push_back(t.hours());
    blocks.push_back(t.block());
  }
  const std::vector<float> freqs(maps.freqs.begin(), maps.freqs.end());
  // No man-made setting where no quantity asked depends on one.
  const std::string setting =
      maps.base.manmade.mmparm == 0 ? std::string() : noisemodel::manmade_text(maps.base.manmade);
  const char* const setting_text = setting.c_str();
  const auto values_of = [&](std::string_view name) -> const void* {
    if (name == "season" || name == "month") return periods.data();
    if (name == "lmt" || name == "utc") return hours.data();
    if (name == "block") return blocks.data();
    if (name == "freq") return freqs.data();
    if (name == "lat") return maps.base.lat.data();
    if (name == "lon") return maps.base.lon.data();
    return &setting_text;
  };
  const auto length_of = [&](std::string_view name) {
    if (name == "season" || name == "month") return maps.periods.size();
    if (name == "freq") return maps.freqs.size();
    if (name == "lat") return maps.base.lat.size();
    if (name == "lon") return maps.base.lon.size();
    return maps.times.size();
  };

  // The dimensions, each with its coordinate variable of the same name; the scalar
  // coordinates after them.
  std::vector<std::string> dim_names;
  std::vector<std::size_t> dim_lengths;
  for (const noisemodel::GridCoordinate& c : coordinates) {
    if (!c.dimension) continue;
    dim_names.emplace_back(c.name);
    dim_lengths.push_back(length_of(c.name));
  }
  const std::size_t rank = dim_names.size();
  std::vector<const char*> dim_pointers;
  std::vector<int> dim_numbers;
  for (std::size_t d = 0; d < rank; ++d) {
    dim_pointers.push_back(dim_names[d].c_str());
    dim_numbers.push_back(static_cast<int>(d));
  }

  // Attributes of the variables: the coordinates first, then the quantities; the coordinates
  // and the quantities named, typed, united and described by the schema.
  std::vector<Attributes> var_attributes(coordinates.size() + maps.base.quantities.size());
  std::vector<noisecalc_nc_variable> variables;
  std::vector<const void*> coordinate_values(coordinates.size());
  std::string scalars;
  for (std::size_t v = 0, d = 0; v < coordinates.size(); ++v) {
    const noisemodel::GridCoordinate& c = coordinates[v];
    for (const auto& [name, text] : c.attributes) var_attributes[v].text(name, text);
    coordinate_values[v] = values_of(c.name);
    if (c.dimension) {
      variables.push_back({dim_pointers[d], nc_type_of(c.type), 1, &dim_numbers[d], 1,
                           &coordinate_values[v], 0, nullptr});
      ++d;
    } else {
      scalars += (scalars.empty() ? "" : " ") + std::string(c.name);
      variables.push_back(
          {c.name.data(), nc_type_of(c.type), 0, nullptr, 0, &coordinate_values[v], 0, nullptr});
    }
  }
  const std::vector<noisemodel::Variable> described =
      noisemodel::variables(maps.base.quantities, unit);
  std::vector<std::vector<const void*>> slabs(maps.base.quantities.size());
  for (std::size_t q = 0; q < maps.base.quantities.size(); ++q) {
    Attributes& a = var_attributes[coordinates.size() + q];
    a.text("long_name", described[q].long_name);
    a.text("units", described[q].units);
    // The scalar coordinates, as the CF conventions name them for a reader.
    a.text("coordinates", scalars);
    for (const noisemodel::GridResult& grid : grids) slabs[q].push_back(grid.values[q].data());
  }
  for (std::size_t q = 0; q < maps.base.quantities.size(); ++q) {
    variables.push_back({described[q].name.c_str(), NOISECALC_NC_FLOAT, static_cast<int>(rank),
                         dim_numbers.data(), 2, slabs[q].data(), 0, nullptr});
  }
  for (std::size_t v = 0; v < variables.size(); ++v) {
    const auto& list = var_attributes[v].made();
    variables[v].nattributes = list.size();
    variables[v].attributes = list.data();
  }

  Attributes global;
  for (const auto& [name, text] : noisemodel::file_attributes()) global.text(name, text);
  for (const noisemodel::Attribute& attribute : attributes) {
    if (const auto* text = std::get_if<std::string>(&attribute.value)) {
      global.text(attribute.name, *text);
    } else {
      global.integer(attribute.name, static_cast<int>(std::get<std::int64_t>(attribute.value)));
    }
  }
  const auto& global_list = global.made();

  const noisecalc_nc_dataset dataset{
      static_cast<int>(rank), dim_pointers.data(),
      dim_lengths.data(),     static_cast<int>(variables.size()),
      variables.data(),       global_list.size(),
      global_list.data(),
  };
  return netcdf_file(dataset);
}

}  // namespace noisecalc
