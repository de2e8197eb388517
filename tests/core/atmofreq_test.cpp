// The atmospheric noise at a frequency: the frequency dependence of the median, the statistics
// polynomials with their limits at 20 and 10 MHz, and the hemisphere columns.
#include <gtest/gtest.h>

#include <array>

#include "noisemodel/model.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;

constexpr REAL TOLERANCE = 1e-4F;

struct Atmo {
  REAL FA = 0, DU = 0, DL = 0, SM = 0, SU = 0, SL = 0;
};

Atmo atmofreq(const COEFFS& coeffs, REAL LAT, int IB, REAL F, REAL FAM) {
  Atmo a;
  noisemodel::ATMOFREQ(LAT, IB, F, FAM, a.FA, a.DU, a.DL, a.SM, a.SU, a.SL, coeffs);
  return a;
}

TEST(Atmofreq, FrequencyDependenceOfTheMedian) {
  // With U = (8 2^log10 F - 11) / 4: -2.25 at 0.01 MHz, -1.75 at 0.1, -0.75 at 1, 1.25 at 10,
  // 2.817854 at 30 and 5.25 at 100 MHz. FAM is 60 dB throughout.
  using Frq = std::array<REAL, 14>;  // FRQCOF(1..14, column)
  // P1 = 1, P2 = u: Z = FAM - 0.75, C = FAM + 0.75, FA = FAM + 0.75 + U.
  const Frq offset_u = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  // P1 = u + 2, P2 = 0: Z = 1.25 FAM, C = 0.75 FAM, FA = 45 (U + 2).
  const Frq slope_u = {0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
  // P1 = u^6, P2 = 0: Z = 60 x 0.75^6 = 10.678711, C = 109.321289, FA = C U^6.
  const Frq sixth = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // P1 = 1, P2 = 7: the offset of the reference pass cancels, FA = FAM.
  const Frq constant = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 7};
  struct Case {
    const char* what;
    const Frq& frq;
    REAL F;
    REAL FA;
  } const cases[] = {
      {"offset, 0.01 MHz", offset_u, 0.01F, 58.5F},
      {"offset, 0.1 MHz", offset_u, 0.1F, 59.0F},
      {"offset, 1 MHz", offset_u, 1.0F, 60.0F},
      {"offset, 10 MHz", offset_u, 10.0F, 62.0F},
      {"offset, 30 MHz", offset_u, 30.0F, 63.567854F},
      {"offset, 100 MHz", offset_u, 100.0F, 66.0F},
      {"slope, 1 MHz", slope_u, 1.0F, 56.25F},
      {"slope, 10 MHz", slope_u, 10.0F, 146.25F},
      {"slope, 0.01 MHz", slope_u, 0.01F, -11.25F},
      {"sixth power, 1 MHz", sixth, 1.0F, 19.456841F},  // C 0.75^6
      {"sixth power, 10 MHz", sixth, 10.0F, 417.02762F},
      {"constant offset, 10 MHz", constant, 10.0F, 60.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COEFFS coeffs{};
    for (int i = 1; i <= 14; ++i) coeffs.FRQCOF(i, 3) = c.frq[i - 1];
    EXPECT_NEAR(atmofreq(coeffs, 10.0F, 3, c.F, 60.0F).FA, c.FA, TOLERANCE);
  }
}

// Column 3: V(q) = L + q for q = 1 to 5. Column 9, the same block south of the equator:
// V(q) = L^4 + 100 + q, and the median follows FA = FAM + 0.75 + U there.
COEFFS statistics_season() {
  COEFFS c{};
  c.FRQCOF(7, 3) = 1.0F;
  c.FRQCOF(7, 9) = 1.0F;
  c.FRQCOF(13, 9) = 1.0F;
  for (int q = 1; q <= 5; ++q) {
    c.DECCOF(4, 3, q) = 1.0F;
    c.DECCOF(5, 3, q) = static_cast<REAL>(q);
    c.DECCOF(1, 9, q) = 1.0F;
    c.DECCOF(5, 9, q) = 100.0F + static_cast<REAL>(q);
  }
  return c;
}

TEST(Atmofreq, StatisticsWithTheirLimitsAndColumns) {
  // L = log10 F, held at log10 20 = 1.30103 above 20 MHz; for SM held at 1 above 10 MHz.
  struct Case {
    const char* what;
    REAL LAT;
    REAL F;
    Atmo expected;
  } const cases[] = {
      {"north, 10 MHz", 0.0F, 10.0F, {60, 2, 3, 6, 4, 5}},
      {"north, 0.1 MHz", 0.0F, 0.1F, {60, 0, 1, 4, 2, 3}},
      {"north, 15 MHz", 10.0F, 15.0F, {60, 2.176091F, 3.176091F, 6, 4.176091F, 5.176091F}},
      {"north, 20 MHz", 10.0F, 20.0F, {60, 2.30103F, 3.30103F, 6, 4.30103F, 5.30103F}},
      {"north, 25 MHz", 10.0F, 25.0F, {60, 2.30103F, 3.30103F, 6, 4.30103F, 5.30103F}},
      {"south, 10 MHz", -0.5F, 10.0F, {62, 102, 103, 106, 104, 105}},
      {"south, 0.1 MHz", -0.5F, 0.1F, {59, 102, 103, 106, 104, 105}},
      {"south, 100 MHz",
       -30.0F,
       100.0F,
       {66, 103.865162F, 104.865162F, 106, 105.865162F, 106.865162F}},
  };
  const COEFFS coeffs = statistics_season();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Atmo got = atmofreq(coeffs, c.LAT, 3, c.F, 60.0F);
    EXPECT_NEAR(got.FA, c.expected.FA, TOLERANCE);
    EXPECT_NEAR(got.DU, c.expected.DU, TOLERANCE);
    EXPECT_NEAR(got.DL, c.expected.DL, TOLERANCE);
    EXPECT_NEAR(got.SM, c.expected.SM, TOLERANCE);
    EXPECT_NEAR(got.SU, c.expected.SU, TOLERANCE);
    EXPECT_NEAR(got.SL, c.expected.SL, TOLERANCE);
  }
}

TEST(Atmofreq, FlatSeasonGivesItsConstants) {
  const COEFFS coeffs = testdb::flat_season();
  for (const REAL F : {0.01F, 1.0F, 7.0F, 30.0F, 55.0F}) {
    SCOPED_TRACE(F);
    const Atmo got = atmofreq(coeffs, -45.0F, 5, F, 60.0F);
    EXPECT_NEAR(got.FA, 60.0F, TOLERANCE);
    EXPECT_EQ(got.DU, 10.0F);
    EXPECT_EQ(got.DL, 8.0F);
    EXPECT_EQ(got.SU, 2.0F);
    EXPECT_EQ(got.SL, 1.5F);
    EXPECT_EQ(got.SM, 4.0F);
  }
}

}  // namespace
