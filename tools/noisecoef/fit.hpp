// Fitting the 1-MHz noise map of one time block to gridded medians.
//
// The map of block IB is FAM = LINCOF(1,IB) + LINCOF(2,IB)·y + Σj sin(j·y)·G(j), with
// G(j) = MAPCOF(j,16,IB) + Σk MAPCOF(j,k,IB)·sin(k·x), y = (LAT + 90)·0.01745329 and
// x = LONG·0.008726646: linear in its 466 coefficients. Given medians at grid points, the
// coefficients are found by linear least squares (an orthogonal decomposition of the design
// matrix, never the normal equations); where the grid does not determine all of them, the
// smallest coefficients that fit are taken.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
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
// in dB above kT0b; line is the line of the grid file it came from (0 when made in the code).
struct GridPoint {
  REAL lat = 0;
  REAL lon = 0;
  double value = 0;
  int line = 0;
};

// Reads a grid text: rows "latitude,longitude,value" (a first row of column names is allowed;
// blank lines and lines starting with # are skipped). A western longitude may be given
// negative. Every defect is added to errors with its line.
std::optional<std::vector<GridPoint>> read_grid(std::string_view text,
                                                std::vector<std::string>& errors);

// The number of coefficients of one block's map: 29 × 16 MAPCOF and 2 LINCOF.
inline constexpr int MAP_UNKNOWNS = 29 * 16 + 2;

// The decomposition of the design matrix of a set of grid points, made once and then used for
// any number of maps on the same points (the six blocks of four seasons, for example).
class MapFit {
 public:
  explicit MapFit(std::span<const GridPoint> points);
  ~MapFit();
  MapFit(const MapFit&) = delete;
  MapFit& operator=(const MapFit&) = delete;

  // How many of the MAP_UNKNOWNS coefficients the points determine.
  int rank() const;
  // Fits the medians (one per point, in the order of the points) and stores the coefficients
  // in MAPCOF(·,·,block) and LINCOF(·,block); nothing else of coeffs changes.
  void fit(std::span<const double> values, INT block, noisemodel::COEFFS& coeffs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The misfit of the stored map of a block, evaluated by the model itself at every point.
struct Residuals {
  double rms = 0;
  double largest = 0;     // largest absolute residual, dB
  std::size_t worst = 0;  // the point where it occurs
};
Residuals map_residuals(std::span<const GridPoint> points, std::span<const double> values,
                        INT block, const noisemodel::COEFFS& coeffs);

// The subcommand: fits block of a season file to the grid file. The other values come from
// base when given, else from the existing output file. Returns the exit status (2 when neither
// exists).
int fit_command(const std::filesystem::path& grid, INT block,
                const std::optional<std::filesystem::path>& base,
                const std::filesystem::path& output, std::ostream& out, std::ostream& err);

}  // namespace noisecoef
