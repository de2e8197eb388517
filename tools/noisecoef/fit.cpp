// The least-squares fit of a block's 1-MHz map to gridded medians.
#include "fit.hpp"

#include <Eigen/Dense>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "csv.hpp"
#include "examine.hpp"
#include "files.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/number_text.hpp"
#include "noisemodel/text.hpp"
#include "text.hpp"

namespace noisecoef {

namespace {

// The angles of the map series, with the model's own constants.
constexpr double LONG_TO_X = 0.008726646;  // x runs from 0 to pi over the circle of longitude
constexpr double LAT_TO_Y = 0.01745329;    // y runs from 0 at the south pole to pi at the north

// Column of each coefficient in the design matrix: LINCOF(1), LINCOF(2), then MAPCOF(j,k)
// with k varying fastest.
constexpr int mapcof_column(int j, int k) {
  return 2 + (j - 1) * 16 + (k - 1);
}

// The row of the design matrix of a point, into the first MAP_UNKNOWNS columns of row.
template <typename Row>
void design_row(const GridPoint& p, Row&& row) {
  const double x = static_cast<double>(p.lon) * LONG_TO_X;
  const double y = (static_cast<double>(p.lat) + 90.0) * LAT_TO_Y;
  double slon[16];
  for (int k = 1; k <= 15; ++k) slon[k] = std::sin(k * x);
  row(0) = 1.0;
  row(1) = y;
  for (int j = 1; j <= 29; ++j) {
    const double slat = std::sin(j * y);
    for (int k = 1; k <= 15; ++k) row(mapcof_column(j, k)) = slat * slon[k];
    row(mapcof_column(j, 16)) = slat;
  }
}

// A number of a grid file: the model's decimal grammar, read as the nearest double. Empty when
// it is read, else why not.
std::string number_defect(std::string_view text, double& value) {
  switch (noisemodel::read_double(text, value)) {
    case noisemodel::NumberText::ok:
      return {};
    case noisemodel::NumberText::out_of_range:
      return "is too large";
    case noisemodel::NumberText::malformed:
      break;
  }
  return "is not a number";
}

}  // namespace

std::optional<std::vector<GridPoint>> read_grid(std::string_view text,
                                                std::vector<std::string>& errors) {
  const std::size_t errors_before = errors.size();
  std::vector<GridPoint> points;
  bool first = true;
  for_each_row(text, [&](int line, std::string_view written,
                         const std::vector<std::string_view>& fields) {
    // A first row that starts with a word holds the column names.
    const bool header =
        first && !fields[0].empty() && std::isalpha(static_cast<unsigned char>(fields[0][0]));
    first = false;
    if (header) return;
    if (fields.size() != 3) {
      errors.push_back(at_line(line) + "a row needs three columns: latitude, longitude, value; " +
                       "it has " + std::to_string(fields.size()));
      return;
    }
    double numbers[3] = {0, 0, 0};
    constexpr const char* columns[3] = {"latitude", "longitude", "value"};
    for (std::size_t column = 0; column < 3; ++column) {
      const std::string defect = number_defect(fields[column], numbers[column]);
      if (!defect.empty()) {
        errors.push_back(at_line(line) + in_quotes(written) + " is not three finite numbers: the " +
                         columns[column] + " " + in_quotes(fields[column]) + " " + defect);
        return;
      }
    }
    const double lat = numbers[0], lon = numbers[1], value = numbers[2];
    if (lat < -90.0 || lat > 90.0) {
      errors.push_back(at_line(line) + "latitude " + noisemodel::shown(fields[0]) +
                       " is outside -90 to 90");
      return;
    }
    if (lon < -360.0 || lon > 360.0) {
      errors.push_back(at_line(line) + "longitude " + noisemodel::shown(fields[1]) +
                       " is outside -360 to 360");
      return;
    }
    if (points.size() == MAX_GRID_POINTS) {
      if (errors.size() == errors_before) {
        errors.push_back(at_line(line) + "the grid holds more than " +
                         std::to_string(MAX_GRID_POINTS) + " points, the most fit takes");
      }
      return;
    }
    GridPoint p;
    p.entered_lon = lon;
    p.lat = static_cast<REAL>(lat);
    // The model takes east longitudes, as the programs give them.
    p.lon = noisemodel::east_longitude(static_cast<REAL>(lon));
    p.value = value;
    p.line = line;
    points.push_back(p);
  });
  if (points.empty() && errors.size() == errors_before) {
    errors.push_back("the grid holds no points");
  }
  if (errors.size() != errors_before) return std::nullopt;
  return points;
}

// A direction of the coefficients whose effect on the grid is below this share of the largest
// one is not determined by the grid: a fit along it would only amplify the scatter of the
// medians. Two kinds of direction fall below it. Harmonics that the grid cannot tell apart
// (the latitude harmonics j and 36 - j on a grid every 10 degrees, the highest longitude
// harmonic on a grid every 24 degrees) differ at the points only through the rounding of the
// map's angle constants, by a few millionths; and a regional grid sees the harmonics that vary
// little over its region only weakly, so a correction along them, of the size of the scatter
// divided by that weak effect, would ring by thousands of dB over the rest of the world. On
// a world grid that determines the whole map every direction has an effect of several
// hundredths of the largest (0.048 on a grid every degree, 0.072 every 6 by 22.5 degrees).
// The triangular factor of the folded rows has the effects of the design matrix itself, so
// the share is judged on it.
constexpr double DETERMINED = 1e-2;

// The rows folded at a time.
constexpr Eigen::Index FOLDED_ROWS = 2048;

int fit_maps(std::span<const GridPoint> points, std::span<const MapTarget> maps) {
  constexpr Eigen::Index n = MAP_UNKNOWNS;
  const auto m = static_cast<Eigen::Index>(maps.size());
  // The present coefficients of every map, one column each.
  Eigen::MatrixXd present(n, m);
  for (Eigen::Index t = 0; t < m; ++t) {
    const MapTarget& map = maps[static_cast<std::size_t>(t)];
    present(0, t) = static_cast<double>(map.coeffs->LINCOF(1, map.block));
    present(1, t) = static_cast<double>(map.coeffs->LINCOF(2, map.block));
    for (int j = 1; j <= 29; ++j) {
      for (int k = 1; k <= 16; ++k) {
        present(mapcof_column(j, k), t) = static_cast<double>(map.coeffs->MAPCOF(j, k, map.block));
      }
    }
  }
  // [R | Q^T misfits] of the rows folded so far, below it the next block of rows: the
  // decomposition of the two together gives the new R and Q^T misfits, as if every row had
  // been decomposed at once (the rows taken so far enter only through R).
  Eigen::MatrixXd folded = Eigen::MatrixXd::Zero(n, n + m);
  Eigen::MatrixXd work(n + FOLDED_ROWS, n + m);
  Eigen::RowVectorXd row(n);
  const auto total = static_cast<Eigen::Index>(points.size());
  for (Eigen::Index first = 0; first < total; first += FOLDED_ROWS) {
    const Eigen::Index rows = std::min(FOLDED_ROWS, total - first);
    work.topRows(n) = folded;
    for (Eigen::Index r = 0; r < rows; ++r) {
      const auto point = static_cast<std::size_t>(first + r);
      design_row(points[point], row);
      work.row(n + r).head(n) = row;
      // What the present map misses at the point.
      for (Eigen::Index t = 0; t < m; ++t) {
        work(n + r, n + t) =
            maps[static_cast<std::size_t>(t)].values[point] - row.dot(present.col(t));
      }
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(work.topRows(n + rows));
    folded = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
  }
  // The minimum-norm least-squares solution for what the present maps miss at the points.
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition;
  decomposition.setThreshold(DETERMINED);
  decomposition.compute(folded.leftCols(n));
  const Eigen::MatrixXd c = present + decomposition.solve(folded.rightCols(m));
  for (Eigen::Index t = 0; t < m; ++t) {
    const MapTarget& map = maps[static_cast<std::size_t>(t)];
    map.coeffs->LINCOF(1, map.block) = static_cast<REAL>(c(0, t));
    map.coeffs->LINCOF(2, map.block) = static_cast<REAL>(c(1, t));
    for (int j = 1; j <= 29; ++j) {
      for (int k = 1; k <= 16; ++k) {
        map.coeffs->MAPCOF(j, k, map.block) = static_cast<REAL>(c(mapcof_column(j, k), t));
      }
    }
  }
  return static_cast<int>(decomposition.rank());
}

int fit_map(std::span<const GridPoint> points, std::span<const double> values, INT block,
            noisemodel::COEFFS& coeffs) {
  const MapTarget map{values, block, &coeffs};
  return fit_maps(points, std::span(&map, 1));
}

Residuals map_residuals(std::span<const GridPoint> points, std::span<const double> values,
                        INT block, const noisemodel::COEFFS& coeffs) {
  Residuals r;
  double sum = 0;
  for (std::size_t n = 0; n < points.size(); ++n) {
    REAL fam = 0;
    noisemodel::FAMMAP(block, points[n].lat, points[n].lon, fam, coeffs);
    const double d = std::fabs(static_cast<double>(fam) - values[n]);
    sum += d * d;
    if (d > r.largest || n == 0) {
      r.largest = d;
      r.worst = n;
    }
  }
  if (!points.empty()) r.rms = std::sqrt(sum / static_cast<double>(points.size()));
  return r;
}

int fit_command(const std::filesystem::path& grid, INT block,
                const std::optional<std::filesystem::path>& base,
                const std::filesystem::path& output, std::ostream& out, std::ostream& err) {
  // The programs take a file by its name: a season file named VDCOF1 would be read as Vd.
  if (kind_of_name(output.filename().string()) == FileKind::vd) {
    err << "noisecoef: " << shown_path(output)
        << ": is the name of a Vd file, and fit writes a season file; nothing written\n";
    return 1;
  }
  std::string reason;
  const auto grid_bytes = read_bytes(grid, reason, MAX_GRID_BYTES);
  if (!grid_bytes) {
    err << "noisecoef: " << shown_path(grid) << ": " << reason << '\n';
    return 1;
  }
  std::vector<std::string> errors;
  const auto points = read_grid(
      std::string_view(reinterpret_cast<const char*>(grid_bytes->data()), grid_bytes->size()),
      errors);
  if (!points) {
    for (const std::string& e : errors) err << shown_path(grid) << ": " << e << '\n';
    err << "noisecoef: " << shown_path(output) << " not written\n";
    return 1;
  }
  std::error_code ec;
  const std::filesystem::path start = base ? *base : output;
  if (!base && !std::filesystem::exists(output, ec)) {
    err << "noisecoef: " << shown_path(output)
        << " does not exist; give the season file the other coefficients come from with --base\n";
    return 2;
  }
  const auto start_bytes = read_start(start, bytes_of(FileKind::season), reason);
  if (!start_bytes) {
    err << "noisecoef: " << shown_path(start) << ": " << reason << '\n';
    return 1;
  }
  if (start_bytes->length != bytes_of(FileKind::season)) {
    err << "noisecoef: " << shown_path(start) << ": " << start_bytes->length
        << " bytes is not the length of a season file (" << bytes_of(FileKind::season)
        << " bytes)\n";
    return 1;
  }
  noisemodel::COEFFS coeffs = coeffs_from_words(words_from_bytes(start_bytes->bytes));

  std::vector<double> values;
  values.reserve(points->size());
  for (const GridPoint& p : *points) values.push_back(p.value);
  const noisemodel::COEFFS base_coeffs = coeffs;
  const int rank = fit_map(*points, values, block, coeffs);
  const Residuals r = map_residuals(*points, values, block, coeffs);
  const GridPoint& worst = (*points)[r.worst];
  std::ostringstream report;
  report << "fitted block " << block << " of " << shown_path(output) << " to " << points->size()
         << (points->size() == 1 ? " point" : " points") << ": RMS residual " << fixed(4, r.rms)
         << " dB, largest " << fixed(4, r.largest) << " dB at LAT "
         << fixed(2, static_cast<double>(worst.lat)) << ", LONG " << fixed(2, worst.entered_lon)
         << " (line " << worst.line << ")\n";
  if (rank == MAP_UNKNOWNS) {
    report << "the grid determines all " << MAP_UNKNOWNS << " coefficients of the map\n";
  } else {
    report << "the grid determines " << rank << " of the " << MAP_UNKNOWNS
           << " coefficients of the map; the other " << MAP_UNKNOWNS - rank
           << " keep the values of the base as far as the fit allows (a world grid from pole to "
              "pole every "
           << general(4, FULL_GRID_LAT_STEP)
           << " degrees of latitude or closer, and from 0 to 360 every "
           << general(4, FULL_GRID_LON_STEP)
           << " degrees of longitude or closer, determines them all)\n";
  }
  // A correction fitted at some points is felt, smaller, all over the world: say how much.
  const MapDifference change = map_difference(base_coeffs, coeffs, block, block);
  report << "the map differs from the base's by up to " << fixed(2, change.largest)
         << " dB over the world";
  if (change.largest > 0) report << " (at " << change.where << ")";
  report << '\n';
  const MapTest test = world_map_test(coeffs);
  if (!test.passed) {
    err << report.str() << "noisecoef: the fitted map fails the world test: " << test.line
        << "\nnoisecoef fit: " << shown_path(output) << " not written\n";
    return 1;
  }
  if (!write_coefficient_file(output, bytes_from_words(words_from_coeffs(coeffs)), err)) {
    return 1;
  }
  out << report.str();
  return 0;
}

}  // namespace noisecoef
