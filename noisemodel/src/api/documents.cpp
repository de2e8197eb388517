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
#include "noisemodel/language.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {
namespace {

using Texts = std::map<std::string, std::string>;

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
  // The records of one point, each made again at every point of the grid.
  Texts one = options;
  for (const char* axis_name : {"lat", "lon"}) one.insert_or_assign(axis_name, std::string(1, '0'));
  auto maps = std::make_shared<const std::vector<PointRecord>>(point_records(one, names));
  const std::size_t points = lat->size() * lon->size();
  const std::optional<std::vector<Quantity>> asked = asked_of(options, names);
  const Unit unit = maps->empty() ? Unit::dbw : maps->front().request.options.unit;
  PointColumns columns = point_columns(*maps, {}, asked, names);
  // Map-major, then latitude-major, as the grid's CSV has its rows.
  auto make = [maps, lat, lon, points](std::size_t first, std::span<PointRecord> run) {
    for (std::size_t i = 0; i < run.size(); ++i) {
      const std::size_t k = first + i, p = k % points;
      run[i].name = (*maps)[k / points].name;
      run[i].request = (*maps)[k / points].request;
      run[i].request.lat = static_cast<REAL>((*lat)[p / lon->size()]);
      run[i].request.lon = static_cast<REAL>((*lon)[p % lon->size()]);
    }
  };
  std::string head = json_head(columns, unit, options,
                               provenance(database, request_words("grid", options), history));
  return JsonPieces(database, maps->size() * points, std::move(make), std::move(columns), asked,
                    std::move(head), json_tail());
}

std::string grid_json(const Database& database, const Texts& options, std::string_view history,
                      const ArgumentNames& names) {
  return grid_json_pieces(database, options, history, names).text();
}

}  // namespace noisemodel
