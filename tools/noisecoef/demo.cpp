// The demo data base: the analytic description and how it becomes coefficients.
//
// What each piece models (all of it illustrative):
// - The 1-MHz median at night is a belt of thunderstorm activity around the earth that follows
//   the sun (south of the equator in the northern winter, north of it in the northern summer),
//   with centres over the tropical land masses (Central Africa, the Amazon basin, the Maritime
//   Continent, Central America) and weaker summer storms over the mid-latitude continents. It
//   falls off towards the poles.
// - By day the ionosphere absorbs the noise of distant storms: each time block is lower than
//   the night by a fixed amount, most at midday, a little more at high latitudes. Dawn and
//   dusk lie in between.
// - The frequency dependence falls with frequency: steeply below 1 MHz, where the noise of far
//   storms propagates well, and more slowly above. A site with a high 1-MHz median keeps more
//   of its noise at the higher frequencies.
// - The decile deviations, their standard deviations, the standard deviation of the median and
//   Vd are gentle polynomials in the decimal logarithm of the frequency, larger at night.
// The maps are fitted with the same least squares that `noisecoef fit` uses.
#include "demo.hpp"

#include <Eigen/Dense>
#include <cmath>
#include <ostream>
#include <string>

#include "files.hpp"
#include "noisemodel/model.hpp"
#include "text.hpp"

namespace noisecoef {

namespace {

double gauss(double a) {
  return std::exp(-a * a);
}

// The difference of two longitudes, wrapped to -180 to 180 degrees.
double longitude_offset(double lon, double centre) {
  double d = std::fmod(lon - centre, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

// Where the belt of thunderstorms lies in each quarter of file 1 to 4, degrees of latitude.
constexpr double BELT_LATITUDE[4] = {-10.0, 2.0, 12.0, 4.0};

struct StormCentre {
  double lat, lon;              // degrees, east longitude
  double amplitude;             // dB
  double lat_width, lon_width;  // degrees
};
// The tropical thunderstorm centres over land; they move with the belt, half as far.
constexpr StormCentre TROPICAL_CENTRES[4] = {
    {0.0, 22.0, 18.0, 14.0, 28.0},    // Central Africa
    {-6.0, 298.0, 16.0, 14.0, 28.0},  // the Amazon basin
    {0.0, 115.0, 15.0, 14.0, 30.0},   // the Maritime Continent
    {14.0, 272.0, 12.0, 12.0, 25.0},  // Central America
};
// The mid-latitude continents, whose storms add to the noise in their summer.
constexpr StormCentre CONTINENTS[5] = {
    {40.0, 265.0, 8.0, 12.0, 30.0},   // North America
    {48.0, 70.0, 8.0, 12.0, 55.0},    // Europe and Asia
    {-30.0, 300.0, 8.0, 12.0, 25.0},  // southern South America
    {-25.0, 28.0, 8.0, 10.0, 25.0},   // southern Africa
    {-25.0, 135.0, 8.0, 12.0, 28.0},  // Australia
};
// The share of the summer storms by the season of the hemisphere: winter, spring, summer,
// autumn.
constexpr double CONTINENTAL_SEASON[4] = {0.125, 0.5, 1.0, 0.5};

// How far each time block lies below the night at the equator, dB; 15 % more at the poles.
constexpr double DAY_DROP[6] = {0.0, 12.0, 26.0, 24.0, 10.0, 2.0};
// How much of the night each time block has, for the statistics and the frequency dependence.
constexpr double NIGHT_SHARE[6] = {1.0, 0.4, 0.0, 0.0, 0.5, 1.0};

// The 1-MHz median at night.
double night_fam(int file, double lat, double lon) {
  const double belt = BELT_LATITUDE[file - 1];
  double fam = 40.0 + 44.0 * gauss((lat - belt) / 48.0);
  for (const StormCentre& c : TROPICAL_CENTRES) {
    fam += c.amplitude * gauss((lat - (c.lat + 0.5 * belt)) / c.lat_width) *
           gauss(longitude_offset(lon, c.lon) / c.lon_width);
  }
  for (const StormCentre& c : CONTINENTS) {
    const int season = c.lat >= 0.0 ? file : opposite_season(file);
    fam += c.amplitude * CONTINENTAL_SEASON[season - 1] * gauss((lat - c.lat) / c.lat_width) *
           gauss(longitude_offset(lon, c.lon) / c.lon_width);
  }
  return fam;
}

// The statistics of one table column, from its local season (1 to 4) and time block.
struct ColumnStatistics {
  double du, dl, su, sl, sm;  // the constant terms of the five polynomials, dB
  double vd, svd;             // the constant terms of Vd and its standard deviation, dB
};
ColumnStatistics column_statistics(int season, int block) {
  const double night = NIGHT_SHARE[block - 1];
  const double season_du = season == 3 ? 0.4 : season == 1 ? -0.3 : 0.0;
  return {9.6 + 1.4 * night + season_du,
          6.6 + 1.0 * night,
          2.5 + 0.3 * night,
          2.0 + 0.2 * night,
          3.4 + 0.4 * night,
          5.8 + 1.8 * night,
          1.4 + 0.5 * night};
}

// ---------------------------------------------------------------------------------------------
// The frequency dependence. With P1(-0.75) = 1, Fa = (FAM - P2(-0.75))·P1(U) + P2(U), a line
// in FAM whose slope P1 and intercept P2 depend on the frequency. Both are described as
// functions of L = log10 F that bend smoothly at 1 MHz: below it the intercept falls by
// `intercept_below` dB and the slope by `slope_below` per decade (going down in frequency),
// above it by `intercept_above` and `slope_above` (going up). The polynomials in the model's
// frequency variable U are least-squares fits to these on 0.01 to 45 MHz.

struct FrequencyShape {
  double intercept_below, intercept_above, slope_below, slope_above;
};
constexpr FrequencyShape NIGHT_SHAPE = {65.0, -5.0, 0.36, 0.60};
constexpr FrequencyShape DAY_SHAPE = {62.0, 3.0, 0.32, 0.50};

// |L| with the corner at 1 MHz rounded off.
double rounded_abs(double l) {
  return std::sqrt(l * l + 0.35 * 0.35) - 0.35;
}

// Fits a polynomial in t = U + 0.75 with no constant term, of the given degree, to target(L);
// returns the coefficients of the powers of U, 0 to 6.
template <class Target>
std::array<double, 7> fit_in_u(int degree, Target target) {
  std::vector<double> ls;
  for (double l = -2.0; l <= std::log10(45.0) + 1e-9; l += 0.02) ls.push_back(l);
  Eigen::MatrixXd a(static_cast<Eigen::Index>(ls.size()), degree);
  Eigen::VectorXd b(static_cast<Eigen::Index>(ls.size()));
  for (std::size_t r = 0; r < ls.size(); ++r) {
    const double t = noisemodel::frequency_variable(ls[r]) - noisemodel::U_1MHZ;
    double power = 1.0;
    for (int n = 0; n < degree; ++n) {
      power *= t;
      a(static_cast<Eigen::Index>(r), n) = power;
    }
    b(static_cast<Eigen::Index>(r)) = target(ls[r]);
  }
  const Eigen::VectorXd c = a.colPivHouseholderQr().solve(b);
  // Powers of t = U + 0.75 expanded into powers of U.
  std::array<double, 7> u{};
  for (int n = 1; n <= degree; ++n) {
    double binomial = 1.0;  // n over m
    for (int m = n; m >= 0; --m) {
      u[static_cast<std::size_t>(m)] += c(n - 1) * binomial * std::pow(0.75, n - m);
      binomial = binomial * m / (n - m + 1);
    }
  }
  return u;
}

// Stores P1 and P2 in FRQCOF(·, column). P1 is made exactly 1 at U = -0.75: its coefficients
// are rounded to a few binary places, so that the constant term that makes the value 1 is
// itself a REAL and the model's Horner sum at -0.75 is exact.
void store_frequency_shape(const FrequencyShape& shape, int column, noisemodel::COEFFS& c) {
  const auto slope = fit_in_u(4, [&](double l) {
    return (shape.slope_below - shape.slope_above) / 2.0 * l -
           (shape.slope_below + shape.slope_above) / 2.0 * rounded_abs(l);
  });
  const auto intercept = fit_in_u(6, [&](double l) {
    return -(shape.intercept_below + shape.intercept_above) / 2.0 * l +
           (shape.intercept_below - shape.intercept_above) / 2.0 * rounded_abs(l);
  });
  double p1[7] = {};  // p1[m]: coefficient of U^m
  double at_reference = 0;
  for (int m = 1; m <= 4; ++m) {
    p1[m] = std::ldexp(std::round(std::ldexp(slope[static_cast<std::size_t>(m)], 23 - 2 * m)),
                       -(23 - 2 * m));
    at_reference += p1[m] * std::pow(-0.75, m);
  }
  p1[0] = 1.0 - at_reference;
  for (int m = 0; m <= 6; ++m) {
    // FRQCOF(1) belongs to the sixth power, FRQCOF(7) is the constant; P2 follows in 8 to 14.
    c.FRQCOF(7 - m, column) = static_cast<REAL>(p1[m]);
    c.FRQCOF(14 - m, column) = static_cast<REAL>(intercept[static_cast<std::size_t>(m)]);
  }
}

FrequencyShape mixed_shape(double night) {
  auto mix = [night](double n, double d) { return d + (n - d) * night; };
  return {mix(NIGHT_SHAPE.intercept_below, DAY_SHAPE.intercept_below),
          mix(NIGHT_SHAPE.intercept_above, DAY_SHAPE.intercept_above),
          mix(NIGHT_SHAPE.slope_below, DAY_SHAPE.slope_below),
          mix(NIGHT_SHAPE.slope_above, DAY_SHAPE.slope_above)};
}

// The local season of a table column of file n.
int column_season(int file, int column) {
  return column <= 6 ? file : opposite_season(file);
}
int column_block(int column) {
  return column <= 6 ? column : column - 6;
}

void store_statistics(int file, noisemodel::COEFFS& c) {
  for (int column = 1; column <= 12; ++column) {
    const int block = column_block(column);
    const ColumnStatistics s = column_statistics(column_season(file, column), block);
    // Polynomials in L = log10 F: DECCOF(3) is the square, (4) the linear term, (5) the
    // constant. DU and DL are largest around a few MHz and smaller at the lowest frequencies;
    // SU and SL vary little; SM is larger at low frequencies.
    const double poly[5][3] = {{-0.3, 0.8, s.du},
                               {-0.2, 0.5, s.dl},
                               {0.1, 0.3, s.su},
                               {0.08, 0.2, s.sl},
                               {0.15, -0.5, s.sm}};
    for (int q = 1; q <= 5; ++q) {
      for (int i = 3; i <= 5; ++i) {
        c.DECCOF(i, column, q) = static_cast<REAL>(poly[q - 1][i - 3]);
      }
    }
    store_frequency_shape(mixed_shape(NIGHT_SHARE[block - 1]), column, c);
  }
}

noisemodel::VDCOF vd_table(int file) {
  noisemodel::VDCOF v{};
  for (int column = 1; column <= 12; ++column) {
    const ColumnStatistics s = column_statistics(column_season(file, column), column_block(column));
    // Vd falls with frequency (the noise is most impulsive at the lowest frequencies); its
    // standard deviation likewise, more gently.
    v(3, column, 1) = -0.3F;
    v(4, column, 1) = -2.2F;
    v(5, column, 1) = static_cast<REAL>(s.vd);
    v(3, column, 2) = 0.05F;
    v(4, column, 2) = -0.3F;
    v(5, column, 2) = static_cast<REAL>(s.svd);
  }
  return v;
}

}  // namespace

int opposite_season(int season) {
  return (season + 1) % 4 + 1;
}

double demo_fam(int file, int block, double lat, double lon) {
  return night_fam(file, lat, lon) - DAY_DROP[block - 1] * (1.0 + 0.15 * std::fabs(lat) / 90.0);
}

std::vector<GridPoint> demo_grid() {
  std::vector<GridPoint> grid;
  for (int lat = -90; lat <= 90; lat += 5) {
    for (int lon = 0; lon <= 360; lon += 5) {
      grid.push_back({static_cast<REAL>(lat), static_cast<REAL>(lon), 0.0, 0});
    }
  }
  return grid;
}

DemoDatabase make_demo() {
  DemoDatabase d;
  const std::vector<GridPoint> grid = demo_grid();
  // The 24 maps (four files of six blocks) fitted on the grid in one pass.
  std::vector<std::vector<double>> values(24, std::vector<double>(grid.size()));
  std::vector<MapTarget> maps;
  for (int file = 1; file <= 4; ++file) {
    noisemodel::COEFFS& c = d.seasons[static_cast<std::size_t>(file - 1)];
    store_statistics(file, c);
    for (int block = 1; block <= 6; ++block) {
      std::vector<double>& v = values[maps.size()];
      for (std::size_t n = 0; n < grid.size(); ++n) {
        v[n] = demo_fam(file, block, grid[n].lat, grid[n].lon);
      }
      maps.push_back({v, block, &c});
    }
  }
  fit_maps(grid, maps);
  for (int file = 1; file <= 4; ++file) {
    const noisemodel::COEFFS& c = d.seasons[static_cast<std::size_t>(file - 1)];
    double sum = 0;
    Residuals& worst = d.fit[static_cast<std::size_t>(file - 1)];
    for (int block = 1; block <= 6; ++block) {
      const std::vector<double>& v = values[static_cast<std::size_t>(6 * (file - 1) + block - 1)];
      const Residuals r = map_residuals(grid, v, block, c);
      sum += r.rms * r.rms;
      if (r.largest > worst.largest) worst.largest = r.largest, worst.worst = r.worst;
    }
    worst.rms = std::sqrt(sum / 6.0);
    d.vd[static_cast<std::size_t>(file - 1)] = vd_table(file);
  }
  return d;
}

int demo_command(const std::filesystem::path& folder, bool force, std::ostream& out,
                 std::ostream& err) {
  // A folder that holds a data base already is left alone unless asked: it may be a real one.
  std::vector<std::string> present;
  for (std::string_view name : DATABASE_FILES) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec))) {
      present.emplace_back(name);
    }
  }
  if (!present.empty() && !force) {
    err << "noisecoef: " << shown_path(folder) << " already holds " << present.front();
    if (present.size() > 1) {
      err << " and " << present.size() - 1 << " more coefficient file"
          << (present.size() == 2 ? "" : "s");
    }
    err << "; nothing written (give --force to replace them with the demo data base)\n";
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    err << "noisecoef: cannot make the folder " << shown_path(folder) << ": " << ec.message()
        << '\n';
    return 1;
  }
  const DemoDatabase d = make_demo();
  // All eight files or none: every file is written before any is renamed into place.
  std::vector<std::vector<unsigned char>> bytes;
  std::vector<noisetools::FileToWrite> files;
  for (std::size_t n = 0; n < 4; ++n) {
    bytes.push_back(bytes_from_words(words_from_coeffs(d.seasons[n])));
    bytes.push_back(bytes_from_words(words_from_vdcof(d.vd[n])));
  }
  for (std::size_t n = 0; n < 4; ++n) {
    files.push_back({folder / noisemodel::COEFFILE[n], bytes[2 * n]});
    files.push_back({folder / noisemodel::VDCOFFILE[n], bytes[2 * n + 1]});
  }
  std::string reason;
  std::size_t failed = 0;
  noisetools::Notes notes;
  const bool written = noisetools::write_files_atomically(files, failed, reason, &notes);
  for (const std::string& note : notes) err << "noisecoef: note: " << note << '\n';
  if (!written) {
    err << "noisecoef: " << noisetools::write_failure(files[failed].path, reason)
        << "; nothing written\n";
    return 1;
  }
  for (std::size_t n = 0; n < 4; ++n) {
    out << "wrote " << shown_path(files[2 * n].path) << ": maps fitted with an RMS residual of "
        << fixed(2, d.fit[n].rms) << " dB, largest " << fixed(2, d.fit[n].largest) << " dB\n";
    out << "wrote " << shown_path(files[2 * n + 1].path) << '\n';
  }
  return 0;
}

}  // namespace noisecoef
