// The choice of the two time blocks of a local time and the interpolation between them.
#include <gtest/gtest.h>

#include <cmath>

#include "noisemodel/model.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;
using noisemodel::TBLOCK;

constexpr REAL TOLERANCE = 1e-5F;

// A season whose 1-MHz median is 10 dB times the block number, everywhere.
COEFFS season_by_block() {
  COEFFS c = testdb::flat_season();
  for (int block = 1; block <= 6; ++block) c.LINCOF(1, block) = 10.0F * static_cast<REAL>(block);
  return c;
}

TEST(Timeblock, ChoosesTheBlockAndItsNeighbour) {
  struct Case {
    REAL LMT;
    int IB1;
    REAL TC1;
    int IB2;
    REAL W;
  } const cases[] = {
      {0.0F, 1, 2, 6, 0.5F},  // the neighbour wraps from 0 to 6
      {0.5F, 1, 2, 6, 0.375F},
      {3.99F, 1, 2, 2, 0.4975F},
      {4.0F, 2, 6, 1, 0.5F},
      // The REAL just below 4: LMT/4 + 1 = 2 - 2^-24 rounds to 2 in REAL arithmetic.
      {std::nextafter(4.0F, 0.0F), 2, 6, 1, 0.5F},  // 4/4 + 1 is exactly 2
      {12.0F, 4, 14, 3, 0.5F},
      {20.0F, 6, 22, 5, 0.5F},
      {21.9F, 6, 22, 5, 0.025F},  // 21.9/4 + 1 = 6.475
      {24.0F, 6, 22, 1, 0.5F},    // the neighbour wraps from 7 to 1
      {24.5F, 6, 22, 1, 0.625F},  // between 22 h and 2 h of the next day
      {2.0F, 1, 2, 1, 0.0F},      // the block centres
      {6.0F, 2, 6, 2, 0.0F},
      {10.0F, 3, 10, 3, 0.0F},
      {14.0F, 4, 14, 4, 0.0F},
      {18.0F, 5, 18, 5, 0.0F},
      {22.0F, 6, 22, 6, 0.0F},
  };
  const COEFFS coeffs = season_by_block();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LMT);
    TBLOCK t{};
    noisemodel::TIMEBLOCK(c.LMT, 35.0F, 285.0F, coeffs, t);
    EXPECT_EQ(t.LMT, c.LMT);
    EXPECT_EQ(t.IB1, c.IB1);
    EXPECT_EQ(t.TC1, c.TC1);
    EXPECT_EQ(t.IB2, c.IB2);
    EXPECT_NEAR(noisemodel::time_weight(t), c.W, TOLERANCE);
    // Both maps are evaluated at the position: 10 dB per block number.
    EXPECT_EQ(t.FAM1, 10.0F * static_cast<REAL>(c.IB1));
    EXPECT_EQ(t.FAM2, 10.0F * static_cast<REAL>(c.IB2));
  }
}

TEST(Timeblock, InterpolationIsContinuousAcrossMidnight) {
  // (X2 - X1) W + X1 with the 1-MHz medians of both blocks.
  struct Case {
    REAL LMT;
    REAL FAM;
  } const cases[] = {
      {0.0F, 35.0F},    // blocks 1 and 6 weighted equally
      {24.0F, 35.0F},   // the same time a day later
      {0.5F, 28.75F},   // 10 + 50 x 0.375
      {24.5F, 28.75F},  // 60 - 50 x 0.625
      {14.0F, 40.0F},   // a centre: block 4 alone
  };
  const COEFFS coeffs = season_by_block();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LMT);
    TBLOCK t{};
    noisemodel::TIMEBLOCK(c.LMT, -20.0F, 10.0F, coeffs, t);
    EXPECT_NEAR(noisemodel::interpolate(t.FAM1, t.FAM2, noisemodel::time_weight(t)), c.FAM,
                TOLERANCE);
  }
}

TEST(Timeblock, TimeBeforeMidnightStaysInTheFirstBlock) {
  // A negative time has no block of its own; it is held to block 1 rather than reading
  // outside the data base.
  TBLOCK t{};
  noisemodel::TIMEBLOCK(-1.0F, 0.0F, 0.0F, season_by_block(), t);
  EXPECT_EQ(t.IB1, 1);
  EXPECT_EQ(t.FAM1, 10.0F);
}

TEST(Interpolate, WeighsTheSecondBlock) {
  EXPECT_EQ(noisemodel::interpolate(10.0F, 20.0F, 0.0F), 10.0F);
  EXPECT_EQ(noisemodel::interpolate(10.0F, 20.0F, 0.5F), 15.0F);
  EXPECT_EQ(noisemodel::interpolate(10.0F, 20.0F, 0.25F), 12.5F);
  EXPECT_EQ(noisemodel::interpolate(20.0F, 10.0F, 0.25F), 17.5F);
}

}  // namespace
