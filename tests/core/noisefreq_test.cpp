// The noise of the three sources and their combination at one frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "noisemodel/model.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::INT;
using noisemodel::MEDIANS;
using noisemodel::REAL;
using noisemodel::SRCSTATS;
using noisemodel::TBLOCK;

struct Result {
  TBLOCK t{};
  MEDIANS m{};
  SRCSTATS s{};
};

Result noise_at(const COEFFS& coeffs, REAL LMT, REAL LAT, REAL LONG, REAL FMHZ, INT MMPARM) {
  Result r;
  noisemodel::TIMEBLOCK(LMT, LAT, LONG, coeffs, r.t);
  noisemodel::NOISEFREQ(FMHZ, MMPARM, LAT, coeffs, r.t, r.m, r.s);
  return r;
}

TEST(Noisefreq, FlatSeasonWorkedValues) {
  // FAA 60 dB, ADU 10, ADL 8, ASU 2, ASL 1.5, ASM 4 at every time, position and frequency;
  // every listed value to 0.05 dB.
  constexpr REAL LISTED = 0.05F;
  // The cases of tests/vectors/flat_season_worked_values.csv.
  struct Case {
    std::string what;
    INT MMPARM;
    REAL FMHZ;
    REAL ATMO, GAL, MANMADE, OVERALL, DL, DU, SL, SM, SU;
  };
  const vectors::Table table = vectors::read("flat_season_worked_values.csv");
  std::vector<Case> cases;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    cases.push_back({table.text(i, "what"), table.integer(i, "mmparm"), table.real(i, "freq"),
                     table.real(i, "atmo"), table.real(i, "gal"), table.real(i, "manmade_dbw"),
                     table.real(i, "overall"), table.real(i, "dl"), table.real(i, "du"),
                     table.real(i, "sl"), table.real(i, "sm"), table.real(i, "su")});
  }
  ASSERT_FALSE(cases.empty());
  const COEFFS coeffs = testdb::flat_season();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const REAL LMT : {14.0F, 3.0F}) {
      for (const REAL LAT : {35.0F, -35.0F}) {
        const Result r = noise_at(coeffs, LMT, LAT, 285.0F, c.FMHZ, c.MMPARM);
        EXPECT_NEAR(r.m.ATMO, c.ATMO, LISTED);
        EXPECT_NEAR(r.m.GAL, c.GAL, LISTED);
        EXPECT_NEAR(r.m.MANMADE, c.MANMADE, LISTED);
        EXPECT_NEAR(r.t.OVERALL, c.OVERALL, LISTED);
        EXPECT_NEAR(r.t.DL, c.DL, LISTED);
        EXPECT_NEAR(r.t.DU, c.DU, LISTED);
        EXPECT_NEAR(r.t.SL, c.SL, LISTED);
        EXPECT_NEAR(r.t.SM, c.SM, LISTED);
        EXPECT_NEAR(r.t.SU, c.SU, LISTED);
        // The source statistics as the records carry them.
        EXPECT_EQ(r.s.ADL, 8.0F);
        EXPECT_EQ(r.s.ADU, 10.0F);
        EXPECT_EQ(r.s.ASL, 1.5F);
        EXPECT_EQ(r.s.ASM, 4.0F);
        EXPECT_EQ(r.s.ASU, 2.0F);
        EXPECT_EQ(r.s.MDL, 6.0F);
        EXPECT_EQ(r.s.MDU, 9.7F);
        EXPECT_EQ(r.s.MSL, 1.5F);
        EXPECT_EQ(r.s.MSM, 5.4F);
        EXPECT_EQ(r.s.MSU, 1.5F);
      }
    }
  }
}

TEST(Noisefreq, GalacticAndManMadeLines) {
  // GAL = 52 - 23 lf - 204; MANMADE = (217.22 - MMPARM) - 27.7 lf - 204 for a level, and
  // MMLEVEL - d lf - 204 for a category, lf = log10 FMHZ.
  constexpr REAL LINE = 0.01F;
  struct Case {
    const char* what;
    INT MMPARM;
    REAL FMHZ;
    REAL GAL;
    REAL MANMADE;
  } const cases[] = {
      {"level 136 at 3 MHz", 136, 3.0F, -162.9738F, -136.0F},
      {"level 136 at 30 MHz", 136, 30.0F, -185.9738F, -163.6963F},
      {"level 1", 1, 3.0F, -162.9738F, -1.0F},
      {"business", -1, 1.0F, -152.0F, -127.2F},
      {"residential", -2, 1.0F, -152.0F, -131.5F},
      {"rural", -3, 1.0F, -152.0F, -136.8F},
      {"quiet rural", -4, 1.0F, -152.0F, -150.4F},
      {"0 is quiet rural", 0, 1.0F, -152.0F, -150.4F},
      {"-6 is quiet rural", -6, 1.0F, -152.0F, -150.4F},
      {"the most negative choice is quiet rural", std::numeric_limits<INT>::min(), 1.0F, -152.0F,
       -150.4F},
      {"business, 10 MHz", -1, 10.0F, -175.0F, -154.9F},
      {"quiet rural, 10 MHz", -4, 10.0F, -175.0F, -179.0F},
  };
  const COEFFS coeffs = testdb::flat_season();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = noise_at(coeffs, 10.0F, 40.0F, 20.0F, c.FMHZ, c.MMPARM);
    EXPECT_NEAR(r.m.GAL, c.GAL, LINE);
    EXPECT_NEAR(r.m.MANMADE, c.MANMADE, LINE);
  }
}

TEST(Noisefreq, AtmosphericPartStopsAt55MHz) {
  // FA = FAM + 0.75 + U in every column: at 55 MHz U = 3.932383, so ATMO = -139.3176 dBW at
  // 55 MHz and above; the galactic line goes on to 60 MHz: 52 - 23 log10 60 - 204.
  COEFFS coeffs = testdb::flat_season();
  for (int column = 1; column <= 12; ++column) coeffs.FRQCOF(13, column) = 1.0F;
  const Result at55 = noise_at(coeffs, 10.0F, 40.0F, 20.0F, 55.0F, -3);
  const Result at60 = noise_at(coeffs, 10.0F, 40.0F, 20.0F, 60.0F, -3);
  EXPECT_NEAR(at55.m.ATMO, -139.3176F, 1e-3F);
  EXPECT_EQ(at60.m.ATMO, at55.m.ATMO);
  EXPECT_NEAR(at60.m.GAL, -192.8975F, 1e-3F);
}

TEST(Noisefreq, TimeInterpolationOfTheAtmosphericNoise) {
  // 1-MHz medians 50, 60, ..., 100 dB in blocks 1 to 6 and Fa = FAM at every frequency.
  COEFFS coeffs = testdb::flat_season();
  for (int block = 1; block <= 6; ++block) {
    coeffs.LINCOF(1, block) = 40.0F + 10.0F * static_cast<REAL>(block);
  }
  struct Case {
    REAL LMT;
    REAL ATMO;
  } const cases[] = {
      {14.0F, -124.0F},  // the centre of block 4 alone
      {12.0F, -129.0F},  // halfway between blocks 3 and 4
      {0.0F, -129.0F},   // halfway between blocks 1 and 6
      {17.0F, -116.5F},  // block 5 (90 dB) a quarter of the way to block 4: 87.5 dB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LMT);
    const Result r = noise_at(coeffs, c.LMT, 50.0F, 0.0F, 5.0F, -4);
    EXPECT_NEAR(r.m.ATMO, c.ATMO, 1e-4F);
  }
}

TEST(Noisefreq, DominantLoudSourceSetsTheOverallNoise) {
  // When the atmospheric noise outweighs the others by far, the sums are its own moments:
  // XU = ADU^2 / 30.99872, so OVERALL = FAA - 204, DU = ADU, DL = ADL, and its share is 1, so
  // SM = ASM, SU = ASU, SL = ASL. The power sums stay finite far beyond a REAL's range.
  for (const REAL FAM : {180.0F, 600.0F, 1500.0F}) {
    SCOPED_TRACE(FAM);
    const Result r = noise_at(testdb::flat_season(FAM), 6.0F, 0.0F, 0.0F, 1.0F, -1);
    ASSERT_TRUE(std::isfinite(r.t.OVERALL));
    EXPECT_NEAR(r.t.OVERALL, FAM - 204.0F, 0.01F);
    EXPECT_NEAR(r.t.DU, 10.0F, 0.01F);
    EXPECT_NEAR(r.t.DL, 8.0F, 0.01F);
    EXPECT_NEAR(r.t.SM, 4.0F, 0.01F);
    EXPECT_NEAR(r.t.SU, 2.0F, 0.01F);
    EXPECT_NEAR(r.t.SL, 1.5F, 0.01F);
  }
}

TEST(Noisefreq, ValuesWithoutAResultAreTheMathErrorReport) {
  struct Case {
    const char* what;
    REAL FAM;
    REAL FMHZ;
    noisemodel::MathError::Kind kind;
  } const cases[] = {
      // A frequency of zero has no logarithm.
      {"zero frequency", 60.0F, 0.0F, noisemodel::MathError::Kind::SING},
      // Guards against a median far above 1500 dB giving an infinite power sum and a printed
      // nonsense value: exp(2 x 2000 / 4.34294) has no double.
      {"median of 2000 dB", 2000.0F, 1.0F, noisemodel::MathError::Kind::OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const COEFFS coeffs = testdb::flat_season(c.FAM);
    Result r;
    noisemodel::TIMEBLOCK(10.0F, 40.0F, 20.0F, coeffs, r.t);
    const auto error = testdb::math_error_of(
        [&] { noisemodel::NOISEFREQ(c.FMHZ, -1, 40.0F, coeffs, r.t, r.m, r.s); });
    ASSERT_TRUE(error) << "NOISEFREQ returned";
    EXPECT_EQ(error->kind(), c.kind);
  }
}

}  // namespace
