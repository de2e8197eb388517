// The documents of a request's option texts: its records made by the request builder,
// evaluated (only the quantities asked) and written as CSV or JSON.
#include "noisemodel/documents.hpp"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "noisemodel/evaluate.hpp"
#include "noisemodel/grid.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/writers.hpp"
#include "point.hpp"

namespace noisemodel {
namespace {

using Texts = std::map<std::string, std::string>;

// The points of a piece of a grid's document at most, in whole rows (at least one): the world
// at 1 degree in one piece.
constexpr std::size_t GRID_PIECE = 64 * 1024;

// The quantities asked by the options, nullopt for every quantity the records carry.
std::optional<std::vector<Quantity>> asked_of(const Texts& options, const ArgumentNames& names) {
  const auto it = options.find("quantity");
  if (it == options.end()) return std::nullopt;
  return quantities_of(it->second, names ? names("quantity") : std::string("quantity"));
}

}  // namespace

std::string points_csv(const Database& database, const Texts& options, const ArgumentNames& names) {
  std::vector<PointRecord> records = point_records(options, names);
  const std::optional<std::vector<Quantity>> asked = asked_of(options, names);
  const Unit unit = records.empty() ? Unit::dbw : records.front().request.options.unit;
  const PointColumns columns = point_columns(records, {}, asked, names);
  for (PointRecord& r : records) {
    r.result = asked ? evaluate(database, r.request, *asked) : evaluate(database, r.request);
  }
  std::string out = csv_head(columns, unit);
  csv_rows(records, columns, out);
  return out;
}

JsonPieces points_json_pieces(const Database& database, std::vector<Texts> lines,
                              const Texts& request, std::string_view history,
                              std::string_view members, const ArgumentNames& names) {
  // The records of each line in turn, made when their run comes; every line is the one request
  // at another site, so each makes as many records as the first.
  std::vector<PointRecord> first =
      lines.empty() ? std::vector<PointRecord>() : point_records(lines.front(), names);
  const std::optional<std::vector<Quantity>> asked = asked_of(request, names);
  const Unit unit = first.empty() ? Unit::dbw : first.front().request.options.unit;
  PointColumns columns = point_columns(first, {}, asked, names);
  const std::size_t per_line = first.size();
  struct Made {
    std::size_t line = 0;
    std::vector<PointRecord> records;
  };
  auto made = std::make_shared<Made>(Made{0, std::move(first)});
  auto shared = std::make_shared<const std::vector<Texts>>(std::move(lines));
  auto make = [made, shared, per_line, names](std::size_t index, std::span<PointRecord> run) {
    for (PointRecord& record : run) {
      const std::size_t line = index / per_line;
      if (line != made->line) {
        made->records = point_records((*shared)[line], names);
        made->line = line;
        if (made->records.size() != per_line) {
          throw std::invalid_argument("the lines of a point document make different records");
        }
      }
      record = made->records[index % per_line];
      ++index;
    }
  };
  std::string head =
      json_head(columns, unit, request, provenance(database, request_words("", request), history));
  const std::size_t count = per_line * shared->size();
  return JsonPieces(database, count, std::move(make), std::move(columns), asked, std::move(head),
                    json_tail(members));
}

std::string points_json(const Database& database, std::span<const Texts> lines,
                        const Texts& request, std::string_view history, std::string_view members,
                        const ArgumentNames& names) {
  return points_json_pieces(database, std::vector<Texts>(lines.begin(), lines.end()), request,
                            history, members, names)
      .text();
}

std::string points_json(const Database& database, const Texts& options, std::string_view history,
                        const ArgumentNames& names) {
  return points_json(database, std::span<const Texts>(&options, 1), options, history, {}, names);
}

JsonPieces grid_json_pieces(const Database& database, const Texts& options,
                            std::string_view history, const ArgumentNames& names) {
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  const auto axis = [&](const char* option) {
    const auto it = options.find(option);
    if (it == options.end()) throw ArgumentError(name(option), "not given");
    return axis_of(it->second, name(option));
  };
  auto lat = std::make_shared<const std::vector<double>>(axis("lat"));
  auto lon = std::make_shared<const std::vector<double>>(axis("lon"));
  // The records of one point, each the request of a map of the grid.
  Texts one = options;
  for (const char* axis_name : {"lat", "lon"}) one.insert_or_assign(axis_name, std::string(1, '0'));
  auto maps = std::make_shared<const std::vector<PointRecord>>(point_records(one, names));
  const std::size_t points = lat->size() * lon->size();
  const std::optional<std::vector<Quantity>> asked = asked_of(options, names);
  const Unit unit = maps->empty() ? Unit::dbw : maps->front().request.options.unit;
  auto columns = std::make_shared<const PointColumns>(point_columns(*maps, {}, asked, names));
  // Map-major, then latitude-major, as the grid's CSV has its rows: a piece is rows of a map,
  // evaluated by the grid evaluation (bit for bit the point evaluation's values) and written
  // with the cells of its rows and columns formatted once.
  auto write = [&database, maps, lat, lon, points, columns](std::size_t first, std::string& out) {
    const PointRecord& map = (*maps)[first / points];
    const std::size_t n = lon->size(), row = first % points / n;
    const std::size_t rows = std::min(lat->size() - row, std::max<std::size_t>(1, GRID_PIECE / n));
    // The record at a point: the map's with the point's coordinates and its request echoed.
    const auto at = [&](std::size_t i, std::size_t j) {
      PointRecord record = map;
      Request& r = record.request;
      r.lat = static_cast<REAL>((*lat)[i]);
      r.lon = static_cast<REAL>((*lon)[j]);
      record.result =
          detail::request_echo(r.lat, r.lon, r.period, r.time, r.freq, r.manmade, r.options);
      return record;
    };
    // The checks the point evaluation makes of each record in turn, so that the first refused
    // is the same: the whole request at the first point, then the others' coordinates.
    const PointRecord corner = at(row, 0);
    if (columns->asked) {
      evaluate(database, corner.request, columns->quantities);
    } else {
      evaluate(database, corner.request);
    }
    for (std::size_t j = 1; j < n; ++j) {
      detail::check_longitude(static_cast<REAL>((*lon)[j]), "lon");
    }
    for (std::size_t i = row + 1; i < row + rows; ++i) {
      detail::check_latitude(static_cast<REAL>((*lat)[i]), "lat");
    }
    GridRequest grid;
    grid.lat.assign(lat->begin() + static_cast<std::ptrdiff_t>(row),
                    lat->begin() + static_cast<std::ptrdiff_t>(row + rows));
    grid.lon = *lon;
    grid.period = map.request.period;
    grid.time = map.request.time;
    grid.freq = map.request.freq;
    grid.manmade = map.request.manmade;
    grid.options = map.request.options;
    grid.quantities = columns->quantities;
    const std::size_t q = grid.quantities.size();
    std::vector<float> values(q * rows * n);
    std::vector<std::span<float>> arrays;
    for (std::size_t k = 0; k < q; ++k) {
      arrays.emplace_back(values.data() + k * rows * n, rows * n);
    }
    evaluate_grid(database, grid, arrays);
    std::vector<PointRecord> at_rows, at_columns;
    for (std::size_t i = row; i < row + rows; ++i) at_rows.push_back(at(i, 0));
    for (std::size_t j = 0; j < n; ++j) at_columns.push_back(at(row, j));
    const std::vector<std::span<const float>> written(arrays.begin(), arrays.end());
    json_grid_rows(at_rows, at_columns, written, *columns, first == 0, out);
    return rows * n;
  };
  std::string head = json_head(*columns, unit, options,
                               provenance(database, request_words("grid", options), history));
  const std::size_t quantities = columns->quantities.size();
  return JsonPieces(maps->size() * points, quantities, std::move(write), std::move(head),
                    json_tail());
}

std::string grid_json(const Database& database, const Texts& options, std::string_view history,
                      const ArgumentNames& names) {
  return grid_json_pieces(database, options, history, names).text();
}

}  // namespace noisemodel
