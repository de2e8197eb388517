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

// The JSON document of records: evaluated (only the quantities asked) and written in runs
// on the worker threads, in order. make(first, count) fills the records of a run.
std::string json_document(const Database& database, std::size_t count,
                          const std::function<void(std::size_t, std::span<PointRecord>)>& make,
                          const PointColumns& columns, Unit unit,
                          const std::optional<std::vector<Quantity>>& asked, const Texts& request,
                          const std::vector<Attribute>& provenance, std::string_view members) {
  std::string out = json_head(columns, unit, request, provenance);
  constexpr std::size_t RUN = 1024;
  const std::size_t runs = (count + RUN - 1) / RUN;
  std::vector<std::string> texts(runs);
  const auto run = [&](std::size_t k) {
    std::vector<PointRecord> records(std::min(RUN, count - k * RUN));
    make(k * RUN, records);
    for (PointRecord& record : records) {
      record.result =
          asked ? evaluate(database, record.request, *asked) : evaluate(database, record.request);
    }
    json_rows(records, columns, k == 0, texts[k]);
  };
  if (runs == 1) {
    run(0);
  } else {
    tbb::parallel_for(std::size_t{0}, runs, run);
  }
  for (std::string& text : texts) {
    out += text;
    std::string().swap(text);
  }
  return out + json_tail(members);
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

std::string points_json(const Database& database, std::span<const Texts> lines,
                        const Texts& request, std::string_view history, std::string_view members,
                        const ArgumentNames& names) {
  std::vector<PointRecord> records;
  for (const Texts& line : lines) {
    std::vector<PointRecord> made = point_records(line, names);
    records.insert(records.end(), std::make_move_iterator(made.begin()),
                   std::make_move_iterator(made.end()));
  }
  const std::optional<std::vector<Quantity>> asked = asked_of(request, names);
  const Unit unit = records.empty() ? Unit::dbw : records.front().request.options.unit;
  const PointColumns columns = point_columns(records, {}, asked, names);
  const auto make = [&](std::size_t first, std::span<PointRecord> run) {
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = std::move(records[first + i]);
  };
  return json_document(database, records.size(), make, columns, unit, asked, request,
                       provenance(database, request_words("", request), history), members);
}

std::string points_json(const Database& database, const Texts& options, std::string_view history,
                        const ArgumentNames& names) {
  return points_json(database, std::span<const Texts>(&options, 1), options, history, {}, names);
}

std::string grid_json(const Database& database, const Texts& options, std::string_view history,
                      const ArgumentNames& names) {
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  const auto axis = [&](const char* option) {
    const auto it = options.find(option);
    if (it == options.end()) throw ArgumentError(name(option), "not given");
    return axis_of(it->second, name(option));
  };
  const std::vector<double> lat = axis("lat"), lon = axis("lon");
  // The records of one point, each made again at every point of the grid.
  Texts one = options;
  one.insert_or_assign("lat", std::string(1, '0'));
  one.insert_or_assign("lon", std::string(1, '0'));
  const std::vector<PointRecord> maps = point_records(one, names);
  const std::size_t points = lat.size() * lon.size();
  const std::optional<std::vector<Quantity>> asked = asked_of(options, names);
  const Unit unit = maps.empty() ? Unit::dbw : maps.front().request.options.unit;
  const PointColumns columns = point_columns(maps, {}, asked, names);
  // Map-major, then latitude-major, as the grid's CSV has its rows.
  const auto make = [&](std::size_t first, std::span<PointRecord> run) {
    for (std::size_t i = 0; i < run.size(); ++i) {
      const std::size_t k = first + i, p = k % points;
      run[i].name = maps[k / points].name;
      run[i].request = maps[k / points].request;
      run[i].request.lat = static_cast<REAL>(lat[p / lon.size()]);
      run[i].request.lon = static_cast<REAL>(lon[p % lon.size()]);
    }
  };
  return json_document(database, maps.size() * points, make, columns, unit, asked, options,
                       provenance(database, request_words("grid", options), history), {});
}

}  // namespace noisemodel
