// The Vd table: the Vd polynomials with their 20 MHz limit, the
// atmospheric noise with Vd at one frequency, and the bandwidth conversion of Vd.
#include "noisemodel/vd.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_database.hpp"

namespace {

using noisemodel::REAL;
using noisemodel::VDCOF;

constexpr REAL TOLERANCE = 1e-4F;

TEST(Vdbw, BandwidthConversionWorkedValues) {
  // R = V + log10(ratio) (0.2111 V + 0.4679), never below 1.049; no logarithm at or below the
  // floor, so a ratio of zero or below does no harm there.
  struct Case {
    REAL V;
    REAL BWRATIO;
    REAL expected;
  } const cases[] = {
      {5.0F, 1.0F, 5.0F},      // 200 Hz
      {5.0F, 10.0F, 6.5234F},  // 2000 Hz
      {5.0F, 0.1F, 3.4766F},   // 20 Hz
      {6.0F, 10.0F, 7.7345F},  {4.0F, 10.0F, 5.3123F}, {2.5F, 1.0F, 2.5F},
      {1.0F, 10.0F, 1.049F},                                                    // below the floor
      {1.0F, 0.0F, 1.049F},    {1.0F, -3.0F, 1.049F},  {1.049F, 0.0F, 1.049F},  // at the floor
      {1.2F, 0.01F, 1.049F},  // 1.2 - 2 x 0.72122 is below the floor
      {-7.0F, 100.0F, 1.049F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "V " << c.V << " ratio " << c.BWRATIO);
    EXPECT_NEAR(noisemodel::VDBW(c.V, c.BWRATIO), c.expected, TOLERANCE);
  }
}

TEST(Svdbw, HalfTheSpreadOfTheConvertedBounds) {
  struct Case {
    REAL V;
    REAL S;
    REAL BWRATIO;
    REAL expected;
  } const cases[] = {
      {5.0F, 1.0F, 1.0F, 1.0F},
      {5.0F, 1.0F, 10.0F, 1.2111F},  // (7.7345 - 5.3123) / 2
      {1.5F, 1.0F, 1.0F, 0.7255F},   // (2.5 - 1.049) / 2, V - S = 0.5 is floored
      {0.5F, 0.2F, 0.0F, 0.0F},      // both bounds floored, no logarithm taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "V " << c.V << " S " << c.S << " ratio " << c.BWRATIO);
    EXPECT_NEAR(noisemodel::SVDBW(c.V, c.S, c.BWRATIO), c.expected, TOLERANCE);
  }
}

TEST(Vdbw, RatioOfZeroAboveTheFloorHasNoLogarithm) {
  const auto error = testdb::math_error_of([] { noisemodel::VDBW(5.0F, 0.0F); });
  ASSERT_TRUE(error) << "VDBW returned";
  EXPECT_EQ(error->function(), "log10");
  EXPECT_EQ(error->kind(), noisemodel::MathError::Kind::SING);
}

// Vd = x + b and its standard deviation x^4 + 10 b in block column b, x = log10 F.
VDCOF vd_by_column() {
  VDCOF v{};
  for (int b = 1; b <= 12; ++b) {
    v(4, b, 1) = 1.0F;
    v(5, b, 1) = static_cast<REAL>(b);
    v(1, b, 2) = 1.0F;
    v(5, b, 2) = 10.0F * static_cast<REAL>(b);
  }
  return v;
}

TEST(Atmofreqvd, VdPolynomialsWithTheirLimit) {
  // x = log10 F, held at log10 20 = 1.30103 (x^4 = 2.865162) above 20 MHz.
  struct Case {
    const char* what;
    REAL LAT;
    int IB;
    REAL F;
    REAL VD;
    REAL SVD;
  } const cases[] = {
      {"north, 10 MHz", 0.0F, 2, 10.0F, 3.0F, 21.0F},
      {"north, 0.1 MHz", 20.0F, 2, 0.1F, 1.0F, 21.0F},
      {"north, 20 MHz", 20.0F, 2, 20.0F, 3.30103F, 22.865162F},
      {"north, 25 MHz", 20.0F, 2, 25.0F, 3.30103F, 22.865162F},
      {"north, 100 MHz", 20.0F, 2, 100.0F, 3.30103F, 22.865162F},
      {"south, 10 MHz", -0.5F, 2, 10.0F, 9.0F, 81.0F},
      {"south, block 6, 1 MHz", -60.0F, 6, 1.0F, 12.0F, 120.0F},
  };
  const noisemodel::COEFFS coeffs = testdb::flat_season();
  const VDCOF vdcof = vd_by_column();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    REAL FA = 0, DU = 0, DL = 0, SM = 0, SU = 0, SL = 0, VD = 0, SVD = 0;
    noisemodel::ATMOFREQVD(c.LAT, c.IB, c.F, 60.0F, FA, DU, DL, SM, SU, SL, VD, SVD, coeffs, vdcof);
    EXPECT_NEAR(VD, c.VD, TOLERANCE);
    EXPECT_NEAR(SVD, c.SVD, TOLERANCE);
    // The rest is the atmospheric noise of the flat season.
    EXPECT_NEAR(FA, 60.0F, TOLERANCE);
    EXPECT_EQ(DU, 10.0F);
    EXPECT_EQ(DL, 8.0F);
    EXPECT_EQ(SM, 4.0F);
    EXPECT_EQ(SU, 2.0F);
    EXPECT_EQ(SL, 1.5F);
  }
}

TEST(Atmobw, InterpolatesEveryQuantityInTime) {
  // The flat season with FA = FAM + 0.75 + U in every column, and Vd = x + b.
  noisemodel::COEFFS coeffs = testdb::flat_season();
  for (int column = 1; column <= 12; ++column) coeffs.FRQCOF(13, column) = 1.0F;
  const VDCOF vdcof = vd_by_column();
  struct Case {
    const char* what;
    REAL LMT;
    REAL LAT;
    REAL FMHZ;
    REAL NOISE;
    REAL VD;
    REAL SVD;
  } const cases[] = {
      // 60 + 0.75 + 1.25 - 204; Vd 1 + 4 at the centre of block 4.
      {"centre of block 4", 14.0F, 35.0F, 10.0F, -142.0F, 5.0F, 41.0F},
      // halfway between blocks 3 and 4: Vd 1 + 3.5, SVD 1 + 35.
      {"boundary of blocks 3 and 4", 12.0F, 35.0F, 10.0F, -142.0F, 4.5F, 36.0F},
      // the southern columns 10 and 9.
      {"south, boundary", 12.0F, -35.0F, 10.0F, -142.0F, 10.5F, 96.0F},
      // 55 MHz: U = 3.932383; Vd of 20 MHz, 1.30103 + 4 and 2.865162 + 40.
      {"55 MHz", 14.0F, 35.0F, 55.0F, -139.317617F, 5.30103F, 42.865162F},
      {"60 MHz is taken at 55", 14.0F, 35.0F, 60.0F, -139.317617F, 5.30103F, 42.865162F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    noisemodel::TBLOCK t{};
    noisemodel::TIMEBLOCK(c.LMT, c.LAT, 100.0F, coeffs, t);
    noisemodel::BWNOISE n{};
    noisemodel::ATMOBW(c.FMHZ, c.LAT, t, coeffs, vdcof, n);
    EXPECT_NEAR(n.NOISE, c.NOISE, 1e-3F);
    EXPECT_NEAR(n.VD, c.VD, TOLERANCE);
    EXPECT_NEAR(n.SVD, c.SVD, TOLERANCE);
    EXPECT_EQ(n.DL, 8.0F);
    EXPECT_EQ(n.DU, 10.0F);
    EXPECT_EQ(n.SL, 1.5F);
    EXPECT_EQ(n.SM, 4.0F);
    EXPECT_EQ(n.SU, 2.0F);
  }
}

}  // namespace
