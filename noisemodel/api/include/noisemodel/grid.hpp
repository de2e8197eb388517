/// \file
/// Axes and grids: the regular axes of latitude and longitude (and ranges of hours), and the
/// grid evaluation of one period, time, frequency and man-made setting over them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "noisemodel/database.hpp"
#include "noisemodel/evaluate.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/schema.hpp"

namespace noisemodel {

/// An axis of n coordinates first + i * step (i = 0 to n - 1), computed in double.
std::vector<double> regular_axis(double first, double step, std::size_t n);

/// The most coordinates of an axis from first to last.
inline constexpr std::size_t MAX_AXIS = 10'000'000;
/// The axis first + i * step from first up to last, step above 0: floor((last - first) / step
/// + 1e-9) + 1 coordinates, so that the last coordinate is last when a whole number of steps
/// reaches it up to the rounding of the division (-90 to 90 by 0.1 has 1801). Throws
/// ArgumentError, naming the argument as name, for a first or last that is not finite, a step
/// not above 0, a last before the first, or more than MAX_AXIS coordinates.
std::vector<double> axis(double first, double last, double step, std::string_view name = "axis");

/// The most hours of a range.
inline constexpr std::size_t MAX_HOURS = 100'000;
/// The hours from first to last by step, step above 0: first + i * step computed in double and
/// rounded once to a REAL, for i = 0, 1, ... while that REAL is not above last. So the last hour
/// is last when a whole number of steps reaches it in REAL (0 to 23 by 0.1 has 231 hours, the
/// last of them 23) and no error accumulates over the range, as it would in a running sum. Every
/// hour must lie in 0 to below 24. Throws ArgumentError, naming the argument as name, for an
/// hour outside 0 to below 24, a step not above 0, a last before the first, or more than
/// MAX_HOURS hours.
std::vector<REAL> hour_range(REAL first, REAL last, REAL step, std::string_view name = "hours");

/// One period, time, frequency and man-made setting over the points of a latitude axis and a
/// longitude axis. Each coordinate is converted to a REAL, so a chunk given slices of the axes
/// of a larger grid gives bit for bit the values of those points of the larger grid, which are
/// bit for bit the values of the point evaluation. With Time::universal the local mean time
/// follows the longitude of each column.
struct GridRequest {
  std::vector<double> lat;  ///< degrees, -90 to 90
  std::vector<double> lon;  ///< degrees as entered, -360 to 360
  /// The season or the month.
  Period period;
  /// The local mean time (one for the grid), the universal time (the local mean time follows
  /// each column's longitude) or the time block.
  Time time;
  REAL freq = 0.0F;  ///< MHz (as in Request: only where a quantity asked depends on it)
  /// The man-made setting (as in Request: only where a quantity asked depends on it).
  ManMade manmade;
  /// The unit, and the bandwidth and the receiver when given.
  Options options;
  std::vector<Quantity> quantities;  ///< at least one
  unsigned threads = 0;              ///< 0: all cores; 1: the caller's thread only
};

/// The quantities over the grid.
struct GridResult {
  /// the axes of the request
  ///@{
  std::vector<double> lat, lon;
  ///@}
  std::vector<Quantity> quantities;  ///< in the order asked
  /// One array per quantity, lat.size() x lon.size(), row-major: the value at (i, j) is
  /// values[q][i * lon.size() + j].
  std::vector<std::vector<float>> values;

  /// The array of a quantity that was asked for; throws ArgumentError otherwise.
  const std::vector<float>& operator[](Quantity quantity) const;
};

/// Evaluates the grid. Throws as evaluate does.
GridResult evaluate_grid(const Database& database, const GridRequest& request);
/// The same into arrays of the caller: out[q] receives quantity request.quantities[q] and holds
/// lat.size() x lon.size() floats.
void evaluate_grid(const Database& database, const GridRequest& request,
                   std::span<const std::span<float>> out);

}  // namespace noisemodel
