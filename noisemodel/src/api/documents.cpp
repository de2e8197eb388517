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

// A grid's document is evaluated in blocks of whole rows of at most GRID_BLOCK points (the
// world at 1 degree in one), and written in pieces of at most PIECE_BYTES (at least one
// record): a client reads a piece while the next is written, and a piece that small is read
// into memory a client's allocator keeps rather than maps afresh each time.
constexpr std::size_t GRID_BLOCK = 64 * 1024;
constexpr std::size_t PIECE_BYTES = 96 * 1024;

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

namespace {

// A grid's document as it is written: map-major, then latitude-major, as the grid's CSV has
// its rows. A block of rows of a map is evaluated at once by the grid evaluation (bit for bit
// the point evaluation's values), then written a piece at a time, the cells of its rows and
// columns formatted once.
class GridDocument {
 public:
  GridDocument(const Database& database, std::vector<PointRecord> maps, std::vector<double> lat,
               std::vector<double> lon, PointColumns columns)
      : database_(&database),
        maps_(std::move(maps)),
        lat_(std::move(lat)),
        lon_(std::move(lon)),
        columns_(std::move(columns)) {}

  std::size_t records() const { return maps_.size() * points(); }
  const PointColumns& columns() const { return columns_; }

  // The records from first on, of one block: how many were written.
  std::size_t write(std::size_t first, std::string& out) {
    const std::size_t n = lon_.size(), map = first / points(), row = first % points() / n;
    if (map != map_ || row < row_ || row >= row_ + rows_) {
      const std::size_t rows = std::max<std::size_t>(1, GRID_BLOCK / n);
      evaluate_block(map, row, std::min(lat_.size() - row, rows));
    }
    const std::size_t from = first % points() - row_ * n, block = rows_ * n;
    const std::size_t count =
        std::min(block - from, std::max<std::size_t>(1, PIECE_BYTES / layout_->widest()));
    std::vector<std::span<const float>> values;
    for (std::size_t q = 0; q < columns_.quantities.size(); ++q) {
      values.push_back(std::span<const float>(values_).subspan(q * block + from, count));
    }
    layout_->write(from, from + count, values, first == 0, out);
    return count;
  }

 private:
  std::size_t points() const { return lat_.size() * lon_.size(); }

  // The record of a map at a point: the map's with the point's coordinates, its request echoed.
  PointRecord at(std::size_t map, std::size_t i, std::size_t j) const {
    PointRecord record = maps_[map];
    Request& r = record.request;
    r.lat = static_cast<REAL>(lat_[i]);
    r.lon = static_cast<REAL>(lon_[j]);
    record.result =
        detail::request_echo(r.lat, r.lon, r.period, r.time, r.freq, r.manmade, r.options);
    return record;
  }

  void evaluate_block(std::size_t map, std::size_t row, std::size_t rows) {
    const std::size_t n = lon_.size();
    // The checks the point evaluation makes of each record in turn, so that the first refused
    // is the same: the whole request at the first point, then the others' coordinates.
    const PointRecord corner = at(map, row, 0);
    if (columns_.asked) {
      evaluate(*database_, corner.request, columns_.quantities);
    } else {
      evaluate(*database_, corner.request);
    }
    for (std::size_t j = 1; j < n; ++j) {
      detail::check_longitude(static_cast<REAL>(lon_[j]), "lon");
    }
    for (std::size_t i = row + 1; i < row + rows; ++i) {
      detail::check_latitude(static_cast<REAL>(lat_[i]), "lat");
    }
    const Request& request = maps_[map].request;
    GridRequest grid;
    grid.lat.assign(lat_.begin() + static_cast<std::ptrdiff_t>(row),
                    lat_.begin() + static_cast<std::ptrdiff_t>(row + rows));
    grid.lon = lon_;
    grid.period = request.period;
    grid.time = request.time;
    grid.freq = request.freq;
    grid.manmade = request.manmade;
    grid.options = request.options;
    grid.quantities = columns_.quantities;
    map_ = std::numeric_limits<std::size_t>::max();  // no block, should the evaluation fail
    values_.resize(grid.quantities.size() * rows * n);
    std::vector<std::span<float>> arrays;
    for (std::size_t q = 0; q < grid.quantities.size(); ++q) {
      arrays.emplace_back(values_.data() + q * rows * n, rows * n);
    }
    evaluate_grid(*database_, grid, arrays);
    std::vector<PointRecord> at_rows, at_columns;
    for (std::size_t i = row; i < row + rows; ++i) at_rows.push_back(at(map, i, 0));
    for (std::size_t j = 0; j < n; ++j) at_columns.push_back(at(map, row, j));
    layout_.emplace(at_rows, at_columns, columns_);
    map_ = map, row_ = row, rows_ = rows;
  }

  const Database* database_;
  std::vector<PointRecord> maps_;
  std::vector<double> lat_, lon_;
  PointColumns columns_;
  // The block evaluated: of a map, its rows from row_ on, the values of quantity q at row
  // row_ + i and column j at values_[(q * rows_ + i) * n + j], the layout of its records.
  std::size_t map_ = std::numeric_limits<std::size_t>::max(), row_ = 0, rows_ = 0;
  std::vector<float> values_;
  std::optional<JsonGridRows> layout_;
};

}  // namespace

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
  std::vector<double> lat = axis("lat"), lon = axis("lon");
  // The records of one point, each the request of a map of the grid.
  Texts one = options;
  for (const char* axis_name : {"lat", "lon"}) one.insert_or_assign(axis_name, std::string(1, '0'));
  std::vector<PointRecord> maps = point_records(one, names);
  const std::optional<std::vector<Quantity>> asked = asked_of(options, names);
  const Unit unit = maps.empty() ? Unit::dbw : maps.front().request.options.unit;
  PointColumns columns = point_columns(maps, {}, asked, names);
  std::string head = json_head(columns, unit, options,
                               provenance(database, request_words("grid", options), history));
  auto document = std::make_shared<GridDocument>(database, std::move(maps), std::move(lat),
                                                 std::move(lon), std::move(columns));
  return JsonPieces(
      document->records(), document->columns().quantities.size(),
      [document](std::size_t first, std::string& out) { return document->write(first, out); },
      std::move(head), json_tail());
}

std::string grid_json(const Database& database, const Texts& options, std::string_view history,
                      const ArgumentNames& names) {
  return grid_json_pieces(database, options, history, names).text();
}

}  // namespace noisemodel
