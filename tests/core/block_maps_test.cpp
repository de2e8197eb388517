// What the programs compute once and use many times gives, bit for bit, what each call of the
// routines computes: the maps of the six time blocks at a position (for every time at that
// position), and the values of the one block of a time at a block centre.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "busy_season.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::BLOCKMAPS;
using noisemodel::COEFFS;
using noisemodel::INT;
using noisemodel::REAL;
using noisemodel::TBLOCK;

std::uint32_t bits(REAL value) {
  return std::bit_cast<std::uint32_t>(value);
}

struct Position {
  REAL LAT;
  REAL LONG;
};
// Both hemispheres, the poles and the equator, the ends of the circle of longitude.
constexpr Position POSITIONS[] = {{35.0F, 285.0F},  {-33.9F, 18.5F}, {52.5F, 358.75F},
                                  {-41.3F, 174.8F}, {90.0F, 0.0F},   {-90.0F, 360.0F},
                                  {0.0F, 123.456F}, {-0.5F, 0.001F}, {89.99F, 359.99F}};

TEST(BlockMaps, AreTheMapsOfFammap) {
  const COEFFS coeffs = noisebench::busy_season();
  for (const Position& p : POSITIONS) {
    SCOPED_TRACE(std::to_string(p.LAT) + " " + std::to_string(p.LONG));
    BLOCKMAPS maps{};
    noisemodel::block_maps(p.LAT, p.LONG, coeffs, maps);
    for (INT IB = 1; IB <= 6; ++IB) {
      REAL FAM = 0.0F;
      noisemodel::FAMMAP(IB, p.LAT, p.LONG, FAM, coeffs);
      EXPECT_EQ(bits(maps[static_cast<std::size_t>(IB - 1)]), bits(FAM)) << "block " << IB;
    }
  }
}

// The maps of two blocks at once, from the season's REALs and from its terms as doubles, for
// every pair of blocks (a block with itself included): each is FAMMAP's.
TEST(BlockMaps, PairMapsAreTheMapsOfFammap) {
  const COEFFS coeffs = noisebench::busy_season();
  noisemodel::MAPTERMS terms;
  noisemodel::map_terms(coeffs, terms);
  for (const Position& p : POSITIONS) {
    SCOPED_TRACE(std::to_string(p.LAT) + " " + std::to_string(p.LONG));
    for (INT IB1 = 1; IB1 <= 6; ++IB1) {
      for (INT IB2 = 1; IB2 <= 6; ++IB2) {
        REAL FAM1 = 0.0F, FAM2 = 0.0F, ONE = 0.0F, TWO = 0.0F, FROM1 = 0.0F, FROM2 = 0.0F;
        noisemodel::FAMMAP(IB1, p.LAT, p.LONG, FAM1, coeffs);
        noisemodel::FAMMAP(IB2, p.LAT, p.LONG, FAM2, coeffs);
        noisemodel::block_pair_maps(IB1, IB2, p.LAT, p.LONG, coeffs, ONE, TWO);
        noisemodel::block_pair_maps(IB1, IB2, p.LAT, p.LONG, coeffs, terms, FROM1, FROM2);
        SCOPED_TRACE("blocks " + std::to_string(IB1) + " " + std::to_string(IB2));
        EXPECT_EQ(bits(ONE), bits(FAM1));
        EXPECT_EQ(bits(TWO), bits(FAM2));
        EXPECT_EQ(bits(FROM1), bits(FAM1));
        EXPECT_EQ(bits(FROM2), bits(FAM2));
      }
    }
  }
}

TEST(BlockMaps, TimeblockFromThemIsTimeblock) {
  const COEFFS coeffs = noisebench::busy_season();
  // The block centres of the time-block tables, boundaries, midnight from both sides.
  const REAL times[] = {2.0F,  6.0F, 10.0F, 14.0F, 18.0F, 22.0F, 0.0F,
                        3.99F, 4.0F, 12.0F, 21.9F, 23.5F, 24.0F, 24.5F};
  for (const Position& p : POSITIONS) {
    BLOCKMAPS maps{};
    noisemodel::block_maps(p.LAT, p.LONG, coeffs, maps);
    for (const REAL LMT : times) {
      SCOPED_TRACE(std::to_string(p.LAT) + " " + std::to_string(p.LONG) + " at " +
                   std::to_string(LMT));
      TBLOCK direct{};
      noisemodel::TIMEBLOCK(LMT, p.LAT, p.LONG, coeffs, direct);
      TBLOCK shared{};
      noisemodel::TIMEBLOCK(LMT, maps, shared);
      EXPECT_EQ(bits(shared.FAM1), bits(direct.FAM1));
      EXPECT_EQ(bits(shared.FAM2), bits(direct.FAM2));
      EXPECT_EQ(bits(shared.LMT), bits(direct.LMT));
      EXPECT_EQ(bits(shared.TC1), bits(direct.TC1));
      EXPECT_EQ(shared.IB1, direct.IB1);
      EXPECT_EQ(shared.IB2, direct.IB2);
    }
  }
}

// The maps of a pass serve every time at its position; a new position evaluates them again,
// and so does a new season once they are forgotten.
TEST(BlockMaps, MapsOfAPassFollowThePositionAndTheSeason) {
  COEFFS coeffs = noisebench::busy_season();
  noisemodel::PASSMAPS maps;
  const auto same_as_timeblock = [&](REAL LMT, const Position& p) {
    SCOPED_TRACE(std::to_string(p.LAT) + " " + std::to_string(p.LONG) + " at " +
                 std::to_string(LMT));
    TBLOCK direct{};
    noisemodel::TIMEBLOCK(LMT, p.LAT, p.LONG, coeffs, direct);
    TBLOCK shared{};
    noisemodel::TIMEBLOCK(LMT, p.LAT, p.LONG, coeffs, maps, shared);
    EXPECT_EQ(bits(shared.FAM1), bits(direct.FAM1));
    EXPECT_EQ(bits(shared.FAM2), bits(direct.FAM2));
    EXPECT_EQ(shared.IB1, direct.IB1);
    EXPECT_EQ(shared.IB2, direct.IB2);
  };
  for (const Position& p : POSITIONS) {
    for (const REAL LMT : {2.0F, 14.0F, 22.0F, 7.5F}) same_as_timeblock(LMT, p);
  }
  // The next season file: the maps of the last position are forgotten with the old season.
  for (REAL& v : coeffs.mapcof) v = -v;
  maps.made = false;
  same_as_timeblock(10.0F, POSITIONS[std::size(POSITIONS) - 1]);
}

// At a block centre the atmospheric values of the frequency are those of the one block,
// exactly as ATMOFREQ and ATMOFREQVD give them for it.
TEST(OneBlock, AtABlockCentreTheValuesAreThoseOfTheBlock) {
  const COEFFS coeffs = noisebench::busy_season();
  const noisemodel::VDCOF vdcof = noisebench::busy_vd();
  const REAL frequencies[] = {0.01F, 1.0F, 7.5F, 15.0F, 25.0F, 60.0F};
  for (const REAL LAT : {35.0F, -33.9F}) {
    for (INT IB = 1; IB <= 6; ++IB) {
      TBLOCK t{};
      noisemodel::TIMEBLOCK(noisemodel::BLOCKHOUR[static_cast<std::size_t>(IB - 1)], LAT, 285.0F,
                            coeffs, t);
      ASSERT_TRUE(noisemodel::one_block(t));
      for (const REAL F : frequencies) {
        SCOPED_TRACE(std::to_string(LAT) + " block " + std::to_string(IB) + " at " +
                     std::to_string(F));
        const REAL FAF = F < 55.0F ? F : 55.0F;
        REAL FA = 0, DU = 0, DL = 0, SM = 0, SU = 0, SL = 0, VD = 0, SVD = 0;
        noisemodel::ATMOFREQVD(LAT, IB, FAF, t.FAM1, FA, DU, DL, SM, SU, SL, VD, SVD, coeffs,
                               vdcof);

        noisemodel::MEDIANS m{};
        noisemodel::SRCSTATS s{};
        noisemodel::NOISEFREQ(F, -2, LAT, coeffs, t, m, s);
        EXPECT_EQ(bits(m.ATMO), bits(static_cast<REAL>(static_cast<double>(FA) - 204.0)));
        EXPECT_EQ(bits(s.ADU), bits(DU));
        EXPECT_EQ(bits(s.ADL), bits(DL));
        EXPECT_EQ(bits(s.ASM), bits(SM));
        EXPECT_EQ(bits(s.ASU), bits(SU));
        EXPECT_EQ(bits(s.ASL), bits(SL));

        noisemodel::BWNOISE n{};
        noisemodel::ATMOBW(F, LAT, t, coeffs, vdcof, n);
        EXPECT_EQ(bits(n.NOISE), bits(static_cast<REAL>(static_cast<double>(FA) - 204.0)));
        EXPECT_EQ(bits(n.DU), bits(DU));
        EXPECT_EQ(bits(n.SL), bits(SL));
        EXPECT_EQ(bits(n.VD), bits(VD));
        EXPECT_EQ(bits(n.SVD), bits(SVD));
      }
    }
  }
}

// One block number with two different 1-MHz medians is not one block: the second median is
// carried to the frequency on its own (a record made by hand, not by TIMEBLOCK).
TEST(OneBlock, TwoMediansOfOneBlockAreBothUsed) {
  const COEFFS coeffs = testdb::flat_season();  // FA = FAM at every frequency
  const noisemodel::VDCOF vdcof = noisebench::busy_vd();
  TBLOCK t{};
  t.LMT = 15.0F;
  t.TC1 = 14.0F;  // W = 0.25
  t.IB1 = 4;
  t.IB2 = 4;
  t.FAM1 = 60.0F;
  t.FAM2 = 80.0F;
  ASSERT_FALSE(noisemodel::one_block(t));
  noisemodel::MEDIANS m{};
  noisemodel::SRCSTATS s{};
  noisemodel::NOISEFREQ(10.0F, -2, 35.0F, coeffs, t, m, s);
  EXPECT_EQ(m.ATMO, 65.0F - 204.0F);  // (80 - 60) 0.25 + 60
  noisemodel::BWNOISE n{};
  noisemodel::ATMOBW(10.0F, 35.0F, t, coeffs, vdcof, n);
  EXPECT_EQ(n.NOISE, 65.0F - 204.0F);
}

}  // namespace
