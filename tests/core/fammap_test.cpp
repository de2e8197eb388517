// The 1-MHz atmospheric noise map: the double Fourier series at the poles, at longitudes 0 and
// 360, and a map with two harmonics whose values are worked out by hand.
#include <gtest/gtest.h>

#include "noisemodel/model.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;

constexpr REAL TOLERANCE = 1e-4F;

// The only map terms: 4 sin(x) in the first latitude harmonic and a longitude-independent 1 in
// the second, both in block 3; the line 50 + 2 y in every block.
COEFFS two_harmonics() {
  COEFFS c{};
  c.MAPCOF(1, 1, 3) = 4.0F;
  c.MAPCOF(2, 16, 3) = 1.0F;
  for (int block = 1; block <= 6; ++block) {
    c.LINCOF(1, block) = 50.0F;
    c.LINCOF(2, block) = 2.0F;
  }
  return c;
}

TEST(Fammap, TwoHarmonicsWorkedByHand) {
  // FAM = 50 + 2 y + sin(y) 4 sin(x) + sin(2 y), y = (LAT + 90) 0.01745329, x = LONG 0.008726646.
  struct Case {
    const char* what;
    int IB;
    REAL LAT;
    REAL LONG;
    REAL FAM;
  } const cases[] = {
      {"equator, 180 E", 3, 0.0F, 180.0F, 57.1416F},  // 50 + pi + 4
      {"equator, 90 E", 3, 0.0F, 90.0F, 55.9700F},    // 50 + pi + 4 sin(pi/4)
      {"other block", 1, 0.0F, 180.0F, 53.1416F},     // 50 + pi
      {"other block", 6, 0.0F, 90.0F, 53.1416F},
      {"south pole", 3, -90.0F, 180.0F, 50.0F},  // y = 0
      {"south pole", 3, -90.0F, 33.0F, 50.0F},
      {"north pole", 3, 90.0F, 180.0F, 56.2832F},  // y = pi
      {"north pole", 3, 90.0F, 270.0F, 56.2832F},
      {"45 N, 0 E", 3, 45.0F, 0.0F, 53.7124F},      // 50 + 2 (3 pi/4) - 1
      {"45 N, 360 E", 3, 45.0F, 360.0F, 53.7124F},  // every longitude sine is 0
  };
  const COEFFS coeffs = two_harmonics();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    REAL FAM = 0;
    noisemodel::FAMMAP(c.IB, c.LAT, c.LONG, FAM, coeffs);
    EXPECT_NEAR(FAM, c.FAM, TOLERANCE);
  }
}

TEST(Fammap, HigherHarmonicsBuildTheirAngles) {
  // The fifteenth longitude term of the twenty-ninth latitude harmonic alone, at 45 N and
  // 60 E: x = pi/6, so sin(15 x) = sin(5 pi/2) = 1; y = 3 pi/4, so
  // sin(29 y) = sin(87 pi/4) = sin(7 pi/4) = -0.707107.
  COEFFS c{};
  c.MAPCOF(29, 15, 2) = 2.0F;
  REAL FAM = 0;
  noisemodel::FAMMAP(2, 45.0F, 60.0F, FAM, c);
  EXPECT_NEAR(FAM, -1.414214F, TOLERANCE);
}

TEST(Fammap, BlockAboveSixIsBlockSix) {
  COEFFS c{};
  for (int block = 1; block <= 6; ++block) c.LINCOF(1, block) = 10.0F * static_cast<REAL>(block);
  REAL FAM = 0;
  noisemodel::FAMMAP(7, 10.0F, 10.0F, FAM, c);
  EXPECT_EQ(FAM, 60.0F);
}

}  // namespace
