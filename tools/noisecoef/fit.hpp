// Fitting the 1-MHz noise map of one time block to gridded medians.
//
// The map of block IB is FAM = LINCOF(1,IB) + LINCOF(2,IB)·y + Σj sin(j·y)·G(j), with
// G(j) = MAPCOF(j,16,IB) + Σk MAPCOF(j,k,IB)·sin(k·x), y = (LAT + 90)·0.01745329 and
// x = LONG·0.008726646: linear in its 466 coefficients. Given medians at grid points, the new
// coefficients are those already there plus the smallest correction that fits the grid by
// linear least squares (an orthogonal decomposition of the design matrix, never the normal
// equations): whatever the grid does not determine stays as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/coefficients.hpp"

namespace noisecoef {

using noisemodel::INT;
using noisemodel::REAL;

// A grid point: latitude (degrees, south negative), east longitude (0 to 360) and the median
// in dB above kT0b; line is the line of the grid file it came from (0 when made in the code),
// entered_lon the longitude as written there (west may be negative), for the reports.
struct GridPoint {
  REAL lat = 0;
  REAL lon = 0;
  double value = 0;
  int line = 0;
  double entered_lon = 0;
};

// Reads a grid text: rows "latitude,longitude,value" (a first row of column names is allowed;
// blank lines and lines starting with # are skipped). A western longitude may be given
// negative. Every defect is added to errors with its line.
std::optional<std::vector<GridPoint>> read_grid(std::string_view text,
                                                std::vector<std::string>& errors);

// The number of coefficients of one block's map: 29 × 16 MAPCOF and 2 LINCOF.
inline constexpr int MAP_UNKNOWNS = 29 * 16 + 2;

// The coarsest regular world grid (pole to pole, longitude 0 to 360, both ends included) that
// determines every coefficient: the 29 latitude harmonics need 30 intervals from pole to pole,
// the 15 longitude harmonics 16 intervals over the circle.
inline constexpr double FULL_GRID_LAT_STEP = 180.0 / 30;  // degrees
inline constexpr double FULL_GRID_LON_STEP = 360.0 / 16;  // degrees

// The most grid points fit takes: the fit needs memory in proportion to the coefficients
// only (the rows of the design matrix are folded into a triangular factor a block at a time),
// but its time grows with the points, some 2 x 466 x 466 operations each.
inline constexpr std::size_t MAX_GRID_POINTS = 4'000'000;
// The longest grid text fit reads: 100 bytes for each point it takes.
inline constexpr std::size_t MAX_GRID_BYTES = 100 * MAX_GRID_POINTS;

// One map fitted on a set of points: the medians (one per point, in the order of the points),
// and the block of the season file whose MAPCOF(·,·,block) and LINCOF(·,block) become their
// present values plus the smallest correction that fits; nothing else of the file changes.
struct MapTarget {
  std::span<const double> values;
  INT block = 1;
  noisemodel::COEFFS* coeffs = nullptr;
};

// Fits every map on the same points in one pass over them: the rows of the design matrix and
// of the misfits of the present maps are folded a block of rows at a time into the triangular
// factor R of an orthogonal decomposition and Q^T times the misfits, so that memory is in
// proportion to the coefficients whatever the number of points. Returns how many of the
// MAP_UNKNOWNS coefficients the points determine.
int fit_maps(std::span<const GridPoint> points, std::span<const MapTarget> maps);

// Fits one map; returns how many coefficients the points determine.
int fit_map(std::span<const GridPoint> points, std::span<const double> values, INT block,
            noisemodel::COEFFS& coeffs);

// The misfit of the stored map of a block, evaluated by the model itself at every point.
struct Residuals {
  double rms = 0;
  double largest = 0;     // largest absolute residual, dB
  std::size_t worst = 0;  // the point where it occurs
};
Residuals map_residuals(std::span<const GridPoint> points, std::span<const double> values,
                        INT block, const noisemodel::COEFFS& coeffs);

// The subcommand: fits block of a season file to the grid file, starting from base when given,
// else from the existing output file. The result is written only when its 1-MHz map passes the
// world test of check. Returns the exit status: 0 written; 1 bad data, a file that cannot be
// read or written, or a map that fails the world test; 2 when neither base nor output exists.
int fit_command(const std::filesystem::path& grid, INT block,
                const std::optional<std::filesystem::path>& base,
                const std::filesystem::path& output, std::ostream& out, std::ostream& err);

}  // namespace noisecoef
