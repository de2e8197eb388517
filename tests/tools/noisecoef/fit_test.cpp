// fit: a map the model itself made from known coefficients is found again from its grid.
#include "fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo.hpp"
#include "files.hpp"
#include "noisemodel/model.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;

void write_file(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

COEFFS load_season(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), COEFFS::BYTES);
  return noisecoef::coeffs_from_words(noisecoef::words_from_bytes(bytes));
}

// Known coefficients for block 3: every harmonic present, smaller for the higher orders.
COEFFS known_map() {
  COEFFS c = testdb::flat_season();
  for (int j = 1; j <= 29; ++j) {
    for (int k = 1; k <= 16; ++k) {
      const double sign = ((j + 2 * k) % 3 == 0) ? -1.0 : 1.0;
      c.MAPCOF(j, k, 3) = static_cast<REAL>(sign * 6.0 / (j + k));
    }
  }
  c.LINCOF(1, 3) = 45.0F;
  c.LINCOF(2, 3) = 7.5F;
  return c;
}

// The grid: every 6 degrees of latitude from pole to pole and every 12 degrees of longitude
// from 0 to 360, both ends included; enough points to determine all 466 coefficients.
TEST(Fit, ReproducesAModelMadeMapIncludingPolesAndBothEndsOfLongitude) {
  const COEFFS truth = known_map();
  std::string grid = "latitude,longitude,value\n";
  struct Point {
    REAL lat, lon;
    REAL value;
  };
  std::vector<Point> points;
  for (int lat = -90; lat <= 90; lat += 6) {
    for (int lon = 0; lon <= 360; lon += 12) {
      REAL fam = 0;
      noisemodel::FAMMAP(3, static_cast<REAL>(lat), static_cast<REAL>(lon), fam, truth);
      points.push_back({static_cast<REAL>(lat), static_cast<REAL>(lon), fam});
      char row[80];
      std::snprintf(row, sizeof row, "%d,%d,%.9g\n", lat, lon, static_cast<double>(fam));
      grid += row;
    }
  }
  testdb::TempFolder folder;
  write_file(folder.path() / "grid.csv", grid);
  const COEFFS base = testdb::flat_season(55.0F);
  testdb::write_coeffs(folder.path() / "base", base);

  std::ostringstream out, err;
  ASSERT_EQ(noisecoef::fit_command(folder.path() / "grid.csv", 3, folder.path() / "base",
                                   folder.path() / "ISCOF1", out, err),
            0)
      << err.str();
  EXPECT_NE(out.str().find("fitted block 3"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("961 points"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("the grid determines all 466 coefficients"), std::string::npos)
      << out.str();

  const COEFFS fitted = load_season(folder.path() / "ISCOF1");
  for (const Point& p : points) {
    REAL fam = 0;
    noisemodel::FAMMAP(3, p.lat, p.lon, fam, fitted);
    ASSERT_NEAR(fam, p.value, 1e-3) << "LAT " << p.lat << " LONG " << p.lon;
  }
  // Everything but the block's map is that of the base.
  EXPECT_EQ(fitted.deccof, base.deccof);
  EXPECT_EQ(fitted.frqcof, base.frqcof);
  for (int block : {1, 2, 4, 5, 6}) {
    EXPECT_EQ(fitted.LINCOF(1, block), 55.0F);
    EXPECT_EQ(fitted.LINCOF(2, block), 0.0F);
    for (int j = 1; j <= 29; ++j) {
      for (int k = 1; k <= 16; ++k) ASSERT_EQ(fitted.MAPCOF(j, k, block), 0.0F);
    }
  }

  // A second block fitted into the same file keeps the first (the file is its own base).
  ASSERT_EQ(noisecoef::fit_command(folder.path() / "grid.csv", 5, std::nullopt,
                                   folder.path() / "ISCOF1", out, err),
            0)
      << err.str();
  const COEFFS twice = load_season(folder.path() / "ISCOF1");
  EXPECT_EQ(twice.LINCOF(1, 3), fitted.LINCOF(1, 3));
  for (const Point& p : points) {
    REAL fam = 0;
    noisemodel::FAMMAP(5, p.lat, p.lon, fam, twice);
    ASSERT_NEAR(fam, p.value, 1e-3) << "LAT " << p.lat << " LONG " << p.lon;
  }
}

// A flat grid of 37 dB, with western longitudes given negative, gives the flat map.
TEST(Fit, AFlatGridGivesAFlatMap) {
  std::string grid;
  for (int lat = -90; lat <= 90; lat += 5) {
    for (int lon = -180; lon < 180; lon += 5) {
      grid += std::to_string(lat) + "," + std::to_string(lon) + ",37\n";
    }
  }
  std::vector<std::string> errors;
  const auto points = noisecoef::read_grid(grid, errors);
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ((*points)[0].lon, 180.0F);  // -180 becomes 180 east
  COEFFS c = testdb::flat_season();
  std::vector<double> values(points->size(), 37.0);
  noisecoef::fit_map(*points, values, 2, c);
  for (int lat = -90; lat <= 90; lat += 15) {
    for (int lon = 0; lon <= 360; lon += 30) {
      REAL fam = 0;
      noisemodel::FAMMAP(2, static_cast<REAL>(lat), static_cast<REAL>(lon), fam, c);
      EXPECT_NEAR(fam, 37.0F, 1e-3) << lat << " " << lon;
    }
  }
}

REAL map_at(const COEFFS& c, int block, double lat, double lon) {
  REAL fam = 0;
  noisemodel::FAMMAP(block, static_cast<REAL>(lat), static_cast<REAL>(lon), fam, c);
  return fam;
}

// The largest change of a block's map over the world, every 5 degrees.
double largest_change(const COEFFS& a, const COEFFS& b, int block) {
  double largest = 0;
  for (int lat = -90; lat <= 90; lat += 5) {
    for (int lon = 0; lon <= 360; lon += 5) {
      largest = std::max(largest, std::fabs(static_cast<double>(map_at(a, block, lat, lon)) -
                                            map_at(b, block, lat, lon)));
    }
  }
  return largest;
}

// The base's own map of block 2 on a grid, each value moved by scatter: +scatter and -scatter
// in turn, as measurements scatter about the map.
std::string grid_of_base(const COEFFS& base, int lat_first, int lat_last, int lat_step,
                         int lon_first, int lon_last, int lon_step, double scatter) {
  std::string grid = "lat,lon,value\n";
  int n = 0;
  for (int lat = lat_first; lat <= lat_last; lat += lat_step) {
    for (int lon = lon_first; lon <= lon_last; lon += lon_step) {
      const double value =
          map_at(base, 2, lat, lon < 0 ? lon + 360 : lon) + (n++ % 2 == 0 ? scatter : -scatter);
      grid += std::to_string(lat) + "," + std::to_string(lon) + "," + std::to_string(value) + "\n";
    }
  }
  return grid;
}

// fit starts from the base and corrects it as little as the grid allows: a grid that agrees
// with the base leaves it as it was (this once replaced the map by a mostly-zero one), a grid
// of a few points moves the map at its points, grids with the scatter of real measurements
// move it by about that scatter (a fit along what the grid hardly sees once rang by 10^5 dB
// and failed the world test), and a result that the world test of check would call
// defective is not written.
//
// A grid every 10 degrees from pole to pole has 17 latitudes between the poles, and on them the
// latitude harmonics j and 36 - j take opposite values (j = 18 vanishes): 17 of the 29 are
// told apart. Its 24 longitudes tell all 15 longitude harmonics and the constant apart. So it
// determines 17 x 16 coefficients of MAPCOF and the 2 of LINCOF: 274 of the 466. A grid every
// 6 degrees has 29 latitudes between the poles and one every 20 degrees 18 longitudes: all 466.
TEST(Fit, CorrectsTheBaseAsLittleAsTheGridAllows) {
  const COEFFS base = noisecoef::make_demo().seasons[0];
  struct Case {
    const char* what;
    std::string grid;
    int status;
    std::vector<const char*> shown;  // texts the report must hold
    double largest_change;           // of the block's map over the world, dB; < 0: not written
    double residual = 0.01;          // the largest misfit at a grid point, dB
  };
  std::string regional;  // a hot region whose fitted map rings far above 130 dB elsewhere
  for (int lat = 30; lat <= 60; lat += 2) {
    for (int lon = -130; lon <= -60; lon += 2) {
      regional +=
          std::to_string(lat) + "," + std::to_string(lon) + "," + std::to_string(120 + lat) + "\n";
    }
  }
  const double at_plains = map_at(base, 2, 40.0, 260.0) + 5.0;
  const double at_africa = map_at(base, 2, 10.0, 20.0) - 3.0;
  const Case cases[] = {
      {"a world grid that agrees with the base",
       grid_of_base(base, -90, 90, 10, -180, 180, 15, 0.0),
       0,
       {"the grid determines 274 of the 466 coefficients",
        "the other 192 keep the values of the base", "every 6 degrees of latitude",
        "every 22.5 degrees of longitude", "the map differs from the base's by up to 0.00 dB"},
       0.01},
      {"the same grid with a scatter of 0.5 dB",
       grid_of_base(base, -90, 90, 10, -180, 180, 15, 0.5),
       0,
       {"the grid determines 274 of the 466 coefficients"},
       2.0,
       1.0},
      {"a world grid every 6 by 20 degrees with a scatter of 0.5 dB",
       grid_of_base(base, -90, 90, 6, -180, 160, 20, 0.5),
       0,
       {"the grid determines all 466 coefficients"},
       2.0,
       1.0},
      {"a regional grid every 2 degrees with a scatter of 0.5 dB",
       grid_of_base(base, 30, 60, 2, -130, -60, 2, 0.5),
       0,
       {"the grid determines "},
       2.0,
       1.0},
      {"two points",
       "40,-100," + std::to_string(at_plains) + "\n10,20," + std::to_string(at_africa) + "\n",
       0,
       {"to 2 points", "the grid determines 2 of the 466 coefficients",
        "the map differs from the base's by up to 5.00 dB over the world (at block 2, LAT 40, LONG "
        "260)"},
       6.0},
      {"one point in the west",
       "# a western longitude is reported as entered\n40,-100," + std::to_string(at_plains) + "\n",
       0,
       {"to 1 point:", "LONG -100.00 (line 2)", "the grid determines 1 of the 466 coefficients"},
       6.0},
      {"a region far above the rest of the world",
       regional,
       1,
       {"fails the world test", "not written"},
       -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    write_file(folder.path() / "grid.csv", c.grid);
    testdb::write_coeffs(folder.path() / "base", base);
    std::ostringstream out, err;
    EXPECT_EQ(noisecoef::fit_command(folder.path() / "grid.csv", 2, folder.path() / "base",
                                     folder.path() / "ISCOF1", out, err),
              c.status);
    const std::string report = out.str() + err.str();
    for (const char* text : c.shown) EXPECT_NE(report.find(text), std::string::npos) << report;
    if (c.largest_change < 0) {
      EXPECT_FALSE(std::filesystem::exists(folder.path() / "ISCOF1"));
      continue;
    }
    const COEFFS fitted = load_season(folder.path() / "ISCOF1");
    EXPECT_LE(largest_change(base, fitted, 2), c.largest_change);
    for (int block : {1, 3, 4, 5, 6}) EXPECT_EQ(largest_change(base, fitted, block), 0.0);
    std::vector<std::string> errors;
    const auto points = noisecoef::read_grid(c.grid, errors);
    ASSERT_TRUE(points.has_value());
    for (const noisecoef::GridPoint& p : *points) {
      EXPECT_NEAR(map_at(fitted, 2, p.lat, p.lon), p.value, c.residual) << "line " << p.line;
    }
  }
}

// A grid as a spreadsheet program exports it: a byte-order mark, a row of column names, CR LF.
TEST(Grid, ReadsASpreadsheetExport) {
  std::vector<std::string> errors;
  const auto points =
      noisecoef::read_grid("\xEF\xBB\xBFlatitude,longitude,FAM\r\n40,-100,55.5\r\n", errors);
  ASSERT_TRUE(points.has_value()) << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(points->size(), 1U);
  EXPECT_EQ((*points)[0].lat, 40.0F);
  EXPECT_EQ((*points)[0].lon, 260.0F);
  EXPECT_EQ((*points)[0].value, 55.5);
  EXPECT_EQ((*points)[0].line, 2);
}

// The numbers of a grid follow the model's grammar: a sign, a point, an E or D exponent.
TEST(Grid, ReadsTheNumbersOfTheModelsGrammar) {
  struct Case {
    const char* text;
    double lat, lon, value;
  };
  const Case cases[] = {
      {"+45,-100,1.5D1\n", 45.0, -100.0, 15.0},
      {"-4.5d1,.5,2.5E+1\n", -45.0, 0.5, 25.0},
      {"0.,1e2,55.5\n", 0.0, 100.0, 55.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> errors;
    const auto points = noisecoef::read_grid(c.text, errors);
    ASSERT_TRUE(points.has_value()) << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(points->size(), 1U);
    EXPECT_EQ((*points)[0].lat, static_cast<REAL>(c.lat));
    EXPECT_EQ((*points)[0].entered_lon, c.lon);
    EXPECT_EQ((*points)[0].value, c.value);
  }
}

TEST(Grid, DefectsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"lat,lon,value\n10,20\n", "line 2: a row needs three columns"},
      {"0,0,50\n\n91,0,50\n", "line 3: latitude 91 is outside -90 to 90"},
      {"0,400,50\n", "line 1: longitude 400 is outside -360 to 360"},
      {"# comment\n0,0,abc\n", "line 2: '0,0,abc' is not three finite numbers"},
      {"0,0,nan\n", "line 1: '0,0,nan' is not three finite numbers: the value 'nan' is not a"},
      // Texts that a double reader takes but the model's number grammar refuses.
      {"0,0,50\ninf,0,50\n",
       "line 2: 'inf,0,50' is not three finite numbers: the latitude 'inf' is not"},
      {"0,1e,50\n", "line 1: '0,1e,50' is not three finite numbers: the longitude '1e' is not"},
      {"0,0,0x10\n", "line 1: '0,0,0x10' is not three finite numbers: the value '0x10' is not"},
      {"0,0,1e309\n", "the value '1e309' is too large"},
      {"0,0,\x1b[31m\n", "the value '\\x1b[31m' is not a number"},
      {"lat,lon,value\n", "the grid holds no points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> errors;
    EXPECT_FALSE(noisecoef::read_grid(c.text, errors).has_value());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
  }
}

// fit writes a season file, and not under a Vd file's name.
TEST(Fit, WritesNoSeasonFileUnderAVdFilesName) {
  testdb::TempFolder folder;
  write_file(folder.path() / "grid.csv", "0,0,50\n");
  testdb::write_coeffs(folder.path() / "base", testdb::flat_season());
  std::ostringstream out, err;
  EXPECT_EQ(noisecoef::fit_command(folder.path() / "grid.csv", 1, folder.path() / "base",
                                   folder.path() / "VDCOF1", out, err),
            1);
  EXPECT_NE(err.str().find("VDCOF1: is the name of a Vd file, and fit writes a season file"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "VDCOF1"));
}

TEST(Fit, WithoutABaseOrAnExistingFileIsMisuse) {
  testdb::TempFolder folder;
  write_file(folder.path() / "grid.csv", "0,0,50\n");
  std::ostringstream out, err;
  EXPECT_EQ(noisecoef::fit_command(folder.path() / "grid.csv", 1, std::nullopt,
                                   folder.path() / "ISCOF1", out, err),
            2);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ISCOF1"));
}

// Maps fitted together in one pass over the points are the maps fitted one at a time, to within
// rounding: the six blocks of the demo description on its grid, from the flat season, agree
// within 1e-9 dB everywhere on the grid.
TEST(Fit, MapsFittedTogetherAreTheMapsFittedAlone) {
  const std::vector<noisecoef::GridPoint> grid = noisecoef::demo_grid();
  std::vector<std::vector<double>> values(6, std::vector<double>(grid.size()));
  COEFFS together = testdb::flat_season(), alone = testdb::flat_season();
  std::vector<noisecoef::MapTarget> maps;
  for (int block = 1; block <= 6; ++block) {
    std::vector<double>& v = values[static_cast<std::size_t>(block - 1)];
    for (std::size_t n = 0; n < grid.size(); ++n) {
      v[n] = noisecoef::demo_fam(2, block, grid[n].lat, grid[n].lon);
    }
    maps.push_back({v, block, &together});
    EXPECT_EQ(noisecoef::fit_map(grid, v, block, alone), noisecoef::MAP_UNKNOWNS);
  }
  EXPECT_EQ(noisecoef::fit_maps(grid, maps), noisecoef::MAP_UNKNOWNS);
  for (int block = 1; block <= 6; ++block) {
    for (const noisecoef::GridPoint& p : grid) {
      REAL a = 0, b = 0;
      noisemodel::FAMMAP(block, p.lat, p.lon, a, together);
      noisemodel::FAMMAP(block, p.lat, p.lon, b, alone);
      ASSERT_NEAR(a, b, 1e-9) << "block " << block << " LAT " << p.lat << " LONG " << p.lon;
    }
  }
}

// The grid is bounded: one point over the most fit takes is refused, naming the line and the
// figure, and a text longer than its cap is refused unread beyond it.
TEST(Grid, BoundedInPointsAndBytes) {
  std::string grid;
  grid.reserve(6 * (noisecoef::MAX_GRID_POINTS + 1));
  for (std::size_t n = 0; n <= noisecoef::MAX_GRID_POINTS; ++n) grid += "0,0,1\n";
  std::vector<std::string> errors;
  EXPECT_FALSE(noisecoef::read_grid(grid, errors).has_value());
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0], "line " + std::to_string(noisecoef::MAX_GRID_POINTS + 1) +
                           ": the grid holds more than " +
                           std::to_string(noisecoef::MAX_GRID_POINTS) +
                           " points, the most fit takes");

  testdb::TempFolder folder;
  std::ofstream(folder.path() / "grid.csv") << "0,0,1\n1,1,2\n";
  std::string reason;
  EXPECT_TRUE(noisecoef::read_bytes(folder.path() / "grid.csv", reason, 12).has_value());
  EXPECT_FALSE(noisecoef::read_bytes(folder.path() / "grid.csv", reason, 11).has_value());
  EXPECT_EQ(reason, "is longer than 11 bytes, the most that is read");
}

}  // namespace
