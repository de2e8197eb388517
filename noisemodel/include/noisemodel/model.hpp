// The noise model: the records TBLOCK, MEDIANS and SRCSTATS and the routines TIMEBLOCK, FAMMAP,
// ATMOFREQ and NOISEFREQ.
//
// The routines take the arguments in the order the model gives them, followed by the season
// coefficients they read and the records they write. They keep nothing between calls, check
// nothing and write nothing to the console. Inside, sums, polynomials and functions are
// evaluated in double precision; results are stored as REALs.
#pragma once

#include "noisemodel/coefficients.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

// The time and its two time blocks, their 1-MHz medians, and the overall noise.
struct TBLOCK {
  REAL FAM1 = 0;     // 1-MHz median atmospheric noise of block IB1, dB above kT0b
  REAL FAM2 = 0;     // the same for block IB2
  REAL LMT = 0;      // local mean time, hours
  REAL TC1 = 0;      // centre of block IB1, hours
  REAL OVERALL = 0;  // median overall noise, dBW
  REAL DU = 0;       // overall statistics, dB
  REAL DL = 0;
  REAL SM = 0;
  REAL SU = 0;
  REAL SL = 0;
  INT IB1 = 0;  // block that holds LMT, 1 to 6
  INT IB2 = 0;  // neighbouring block towards which LMT lies, 1 to 6
};

// Median noise of the three sources, dBW.
struct MEDIANS {
  REAL ATMO = 0;
  REAL GAL = 0;
  REAL MANMADE = 0;
};

// Statistics of the atmospheric and the man-made noise, dB, in the order of the listing
// columns DL, DU, SL, SM, SU.
struct SRCSTATS {
  REAL ADL = 0, ADU = 0, ASL = 0, ASM = 0, ASU = 0;
  REAL MDL = 0, MDU = 0, MSL = 0, MSM = 0, MSU = 0;
};

// Man-made noise categories 1 to 4 (business, residential, rural, quiet rural): Fa at 1 MHz and
// the slope in dB per decade of frequency.
inline constexpr REAL MMLEVEL[4] = {76.8F, 72.5F, 67.2F, 53.6F};
inline constexpr REAL MMSLOPE[4] = {27.7F, 27.7F, 27.7F, 28.6F};

// The 1-MHz median atmospheric noise FAM (dB above kT0b) of time block IB at latitude LAT and
// east longitude LONG (degrees). A block above 6 counts as 6 (and one below 1 as 1).
void FAMMAP(INT IB, REAL LAT, REAL LONG, REAL& FAM, const COEFFS& coeffs);

// Chooses the two time blocks of the local mean time LMT (hours, 0 to below 26) and evaluates
// the 1-MHz map of both at the position: writes FAM1, FAM2, LMT, TC1, IB1, IB2. A time before
// 0 has no block of its own and is held to block 1.
void TIMEBLOCK(REAL LMT, REAL LAT, REAL LONG, const COEFFS& coeffs, TBLOCK& tblock);

// The interpolation weight of the time in tblock: 0 at a block centre, 0.5 at a boundary.
REAL time_weight(const TBLOCK& tblock);
// The value between X1 of block IB1 and X2 of block IB2 for the weight W.
REAL interpolate(REAL X1, REAL X2, REAL W);

// Carries FAM of block IB to the frequency F (MHz) and gives the atmospheric statistics there.
void ATMOFREQ(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM, REAL& SU,
              REAL& SL, const COEFFS& coeffs);

// The noise of the three sources and their combination at FMHZ (MHz), for the time and
// position last given to TIMEBLOCK. MMPARM: a man-made power at 3 MHz in dB below 1 W when
// positive; 0 or below a category (-1 business, -2 residential, -3 rural, -4 or less and 0
// quiet rural). Writes MEDIANS, TBLOCK OVERALL to SL, and SRCSTATS.
void NOISEFREQ(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs, TBLOCK& tblock,
               MEDIANS& medians, SRCSTATS& srcstats);

}  // namespace noisemodel
