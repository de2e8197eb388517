// The demo data base: it passes check, and the model evaluated on it gives the character of
// real atmospheric noise: the ranges the demo is meant to show.
#include "demo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "examine.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;

// The data base is built on the first call and kept until the program ends, so the tests share one
// result and pay for the fits once. It is handed out as const: a test that altered it would change
// what later tests see.
const noisecoef::DemoDatabase& demo() {
  static const noisecoef::DemoDatabase d = noisecoef::make_demo();
  return d;
}

// FAMMAP hands its result back through fam, and the wrapper turns that into a return value so that
// two maps can be compared in one expression. Latitude is positive north and longitude runs east
// from 0 to 360; both are narrowed to REAL, the precision the model works in.
REAL map(const COEFFS& c, int block, double lat, double lon) {
  REAL fam = 0;
  noisemodel::FAMMAP(block, static_cast<REAL>(lat), static_cast<REAL>(lon), fam, c);
  return fam;
}

TEST(Demo, WrittenDatabasePassesCheck) {
  testdb::TempFolder folder;
  std::ostringstream out, err;
  // An ASSERT, since check would have no data base to read if the writing failed.
  ASSERT_EQ(noisecoef::demo_command(folder.path() / "demo", false, out, err), 0) << err.str();
  std::ostringstream report;
  EXPECT_EQ(noisecoef::check_command(folder.path() / "demo", report), 0) << report.str();
  for (const char* name : {"ISCOF1", "ISCOF4", "VDCOF1", "VDCOF4"}) {
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "demo" / name)) << name;
  }
}

TEST(Demo, MapsFitTheirDescription) {
  for (int file = 1; file <= 4; ++file) {
    SCOPED_TRACE(file);
    // Files are numbered from 1 and the arrays from 0, hence file - 1 here and below. The figure
    // is the fit's own largest misfit; the loops below measure the map independently of it.
    EXPECT_LT(demo().fit[static_cast<std::size_t>(file - 1)].largest, 1.0);
    // Spot checks against the description itself, away from the grid points.
    const COEFFS& c = demo().seasons[static_cast<std::size_t>(file - 1)];
    for (int block = 1; block <= 6; ++block) {
      for (double lat : {-62.5, -12.5, 17.5, 47.5}) {
        for (double lon : {2.5, 122.5, 287.5}) {
          EXPECT_NEAR(map(c, block, lat, lon), noisecoef::demo_fam(file, block, lat, lon), 1.0);
        }
      }
    }
  }
}

TEST(Demo, MediansAtOneMegahertzLookLikeAtmosphericNoise) {
  // Both start far outside the values expected, so the first point replaces them.
  double lowest = 1e9, highest = -1e9;
  for (const COEFFS& c : demo().seasons) {
    for (int block = 1; block <= 6; ++block) {
      for (int lat = -90; lat <= 90; lat += 5) {
        for (int lon = 0; lon <= 360; lon += 5) {
          const double fam = map(c, block, lat, lon);
          lowest = std::min(lowest, fam);
          highest = std::max(highest, fam);
        }
      }
    }
  }
  // The extremes are bounded on both sides: a lowest value of 5 fails as surely as one of 15, so
  // neither a map that is too flat nor one that is too wild passes.
  EXPECT_NEAR(lowest, 10.0, 4.0);    // high latitudes by day
  EXPECT_NEAR(highest, 100.0, 4.0);  // tropical thunderstorm centres at night

  // The tropical land masses are well above the open ocean at the same latitude, at night.
  struct Place {
    const char* name;
    double lat, lon;
  };
  // Western places are given as 360 minus the longitude: 298 is 62 W and 272 is 88 W.
  const Place centres[] = {{"Central Africa", 0, 22},
                           {"Amazon basin", -5, 298},
                           {"Maritime Continent", 0, 115},
                           {"Central America", 12, 272}};
  for (const COEFFS& c : demo().seasons) {
    for (const Place& p : centres) {
      SCOPED_TRACE(p.name);
      EXPECT_GT(map(c, 1, p.lat, p.lon), 85.0);
      // The first bound is absolute, this one relative: a map raised everywhere by the same amount
      // could meet 85 dB but not the 8 dB of contrast along the parallel.
      EXPECT_GT(map(c, 1, p.lat, p.lon), map(c, 1, p.lat, 200.0) + 8.0);  // mid-Pacific
    }
  }
}

TEST(Demo, NightIsTwentyToThirtyDecibelsAboveMiddayAtMidLatitudes) {
  for (const COEFFS& c : demo().seasons) {
    for (double lat : {-45.0, 45.0}) {
      for (double lon : {0.0, 90.0, 180.0, 270.0}) {
        SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
        // Every night block is set against every midday block, so all four differences must lie
        // within 20 to 30 dB. The same blocks serve at all four longitudes because a block is a
        // span of local time.
        for (int night : {1, 6}) {
          for (int midday : {3, 4}) {
            const double d = map(c, night, lat, lon) - map(c, midday, lat, lon);
            EXPECT_GE(d, 20.0);
            EXPECT_LE(d, 30.0);
          }
        }
        // Dawn and dusk lie in between.
        for (int between : {2, 5}) {
          EXPECT_LT(map(c, between, lat, lon), map(c, 1, lat, lon));
          EXPECT_GT(map(c, between, lat, lon), map(c, 3, lat, lon));
        }
      }
    }
  }
}

// The zonal mean at 15 N minus that at 15 S, at night.
double north_minus_south(const COEFFS& c) {
  double d = 0;
  // Longitude 360 is left out because it is the meridian of 0 and would count twice; that leaves
  // the 36 values the sum is divided by.
  for (int lon = 0; lon < 360; lon += 10) d += map(c, 1, 15, lon) - map(c, 1, -15, lon);
  return d / 36.0;
}

TEST(Demo, TropicalMaximumMovesTowardsTheSummerHemisphere) {
  EXPECT_LT(north_minus_south(demo().seasons[0]), -3.0);  // northern winter
  EXPECT_GT(north_minus_south(demo().seasons[2]), 3.0);   // northern summer
}

// Columns 1 to 6 hold the northern blocks and 7 to 12 the southern ones. Column 8 of a file, for
// instance, must equal column 2 of the opposite season's file. The comparison is exact, as the
// coefficients are to be the same numbers and not merely close. The last check keeps the
// equalities from being met by four identical seasons.
TEST(Demo, SouthernColumnsAreThoseOfTheOppositeSeason) {
  for (int file = 1; file <= 4; ++file) {
    const COEFFS& c = demo().seasons[static_cast<std::size_t>(file - 1)];
    // opposite_season takes and returns a file number counted from 1, so its result is reduced by
    // 1 to index the array.
    const COEFFS& o =
        demo().seasons[static_cast<std::size_t>(noisecoef::opposite_season(file) - 1)];
    const noisemodel::VDCOF& v = demo().vd[static_cast<std::size_t>(file - 1)];
    const noisemodel::VDCOF& w =
        demo().vd[static_cast<std::size_t>(noisecoef::opposite_season(file) - 1)];
    for (int block = 1; block <= 6; ++block) {
      for (int i = 1; i <= 14; ++i) EXPECT_EQ(c.FRQCOF(i, block + 6), o.FRQCOF(i, block));
      for (int q = 1; q <= 5; ++q) {
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(c.DECCOF(i, block + 6, q), o.DECCOF(i, block, q));
      }
      for (int q = 1; q <= 2; ++q) {
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(v(i, block + 6, q), w(i, block, q));
      }
    }
  }
  // The seasons differ: summer and winter statistics are not the same.
  EXPECT_NE(demo().seasons[0].DECCOF(5, 1, 1), demo().seasons[2].DECCOF(5, 1, 1));
}

TEST(Demo, FrequencyDependenceFallsWithFrequency) {
  for (const COEFFS& c : demo().seasons) {
    for (int column = 1; column <= 12; ++column) {
      SCOPED_TRACE(column);
      // P1 at 1 MHz is exactly 1, so Fa at 1 MHz is the 1-MHz median.
      double p1 = 0;
      // Horner's rule over the first seven coefficients, highest power first: coefficient 1 ends
      // up multiplied by the sixth power of -0.75, the polynomial's variable at 1 MHz, and
      // coefficient 7 is the constant.
      for (int i = 1; i <= 7; ++i) p1 = p1 * -0.75 + c.FRQCOF(i, column);
      EXPECT_EQ(p1, 1.0);
      // ATMOFREQ is given no column: the sign of the latitude selects the hemisphere's half.
      // Column 9 is therefore reached as block 3 at 30 S.
      const REAL lat = column <= 6 ? 30.0F : -30.0F;
      const int block = column <= 6 ? column : column - 6;
      for (REAL fam : {15.0F, 40.0F, 70.0F, 100.0F}) {
        REAL previous = 1e9F;
        for (int n = 0; n <= 74; ++n) {
          // Equal steps of the logarithm, 22 to a decade: n = 0 is 0.01 MHz, n = 22 is 0.1 MHz and
          // n = 44 is 1 MHz.
          const auto f = static_cast<REAL>(0.01 * std::pow(10.0, n / 22.0));  // to 25 MHz
          REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0;
          noisemodel::ATMOFREQ(lat, block, f, fam, fa, du, dl, sm, su, sl, c);
          // The fall must be strict at each step, so a level stretch fails too. The ASSERT ends
          // the test at the first rise instead of reporting the rest of the curve.
          ASSERT_LT(fa, previous) << "FAM " << fam << " at " << f << " MHz";
          previous = fa;
        }
        REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0;
        noisemodel::ATMOFREQ(lat, block, 1.0F, fam, fa, du, dl, sm, su, sl, c);
        EXPECT_NEAR(fa, fam, 1e-4);
      }
    }
  }
}

// At night the demo lies between 130 and 160 dB at 10 kHz and at about 20 to 50 dB at 10 MHz,
// between 60 degrees south and north.
TEST(Demo, NightNoiseAtTenKilohertzAndTenMegahertz) {
  for (const COEFFS& c : demo().seasons) {
    for (int block : {1, 6}) {
      for (int lat = -60; lat <= 60; lat += 10) {
        for (int lon = 0; lon < 360; lon += 30) {
          SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
          // The 1-MHz median depends on place and block but not on frequency, so one value serves
          // both calls below.
          const REAL fam = map(c, block, lat, lon);
          REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0;
          noisemodel::ATMOFREQ(static_cast<REAL>(lat), block, 0.01F, fam, fa, du, dl, sm, su, sl,
                               c);
          EXPECT_GE(fa, 130.0F);
          EXPECT_LE(fa, 160.0F);
          // The second call overwrites fa, so the 10 kHz limits have to be checked before it.
          noisemodel::ATMOFREQ(static_cast<REAL>(lat), block, 10.0F, fam, fa, du, dl, sm, su, sl,
                               c);
          EXPECT_GE(fa, 18.0F);
          EXPECT_LE(fa, 50.0F);
        }
      }
    }
  }
}

TEST(Demo, StatisticsAndVdLieInTheirRanges) {
  for (std::size_t file = 0; file < 4; ++file) {
    const COEFFS& c = demo().seasons[file];
    const noisemodel::VDCOF& v = demo().vd[file];
    for (int column = 1; column <= 12; ++column) {
      const REAL lat = column <= 6 ? 30.0F : -30.0F;
      const int block = column <= 6 ? column : column - 6;
      for (int n = 0; n <= 50; ++n) {
        // Steps of equal ratio over the factor of 3000 between 0.01 and 30 MHz; the middle one, n
        // = 25, falls near 0.55 MHz.
        const auto f = static_cast<REAL>(0.01 * std::pow(3000.0, n / 50.0));  // 0.01 to 30 MHz
        SCOPED_TRACE(std::to_string(column) + " at " + std::to_string(f) + " MHz");
        REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0, vd = 0, svd = 0;
        // The median is held at 60 dB and fa is not examined: this test is about the deciles,
        // their deviations and Vd, taken over both hemispheres' columns.
        noisemodel::ATMOFREQVD(lat, block, f, 60.0F, fa, du, dl, sm, su, sl, vd, svd, c, v);
        EXPECT_GE(du, 6.0F);
        EXPECT_LE(du, 13.0F);
        EXPECT_GE(dl, 4.0F);
        EXPECT_LE(dl, 9.0F);
        for (REAL s : {su, sl}) {
          EXPECT_GE(s, 1.5F);
          EXPECT_LE(s, 4.0F);
        }
        EXPECT_GE(sm, 2.0F);
        EXPECT_LE(sm, 6.0F);
        EXPECT_GE(vd, 2.0F);
        EXPECT_LE(vd, 12.0F);
        EXPECT_GE(svd, 0.5F);
        EXPECT_LE(svd, 3.0F);
      }
    }
  }
}

}  // namespace
