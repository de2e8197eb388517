// The Vd coefficients of noisebw and the bandwidth routines: VDCOF and LOADVDCOF, ATMOFREQVD,
// ATMOBW, VDBW and SVDBW.
//
// A Vd file (VDCOF1 to VDCOF4) is a headerless stream of 120 little-endian REALs, 480 bytes:
// VDCOF(c, b, q) with c = 1 to 5 the polynomial coefficient (1 for the fourth power, 5 the
// constant), b = 1 to 12 the table column (time block, plus 6 for a southern location) and
// q = 1 Vd at 200 Hz, 2 its standard deviation; c varies fastest.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {
struct Session;
}

namespace noisebw {

using noisemodel::INT;
using noisemodel::REAL;

struct VDCOF {
  static constexpr std::size_t VALUES = 5 * 12 * 2;
  static constexpr std::size_t BYTES = 4 * VALUES;  // 480

  std::array<REAL, VALUES> values{};

  REAL& operator()(int c, int b, int q) { return values[(c - 1) + 5 * (b - 1) + 60 * (q - 1)]; }
  REAL operator()(int c, int b, int q) const {
    return values[(c - 1) + 5 * (b - 1) + 60 * (q - 1)];
  }
};
static_assert(sizeof(VDCOF) == VDCOF::BYTES, "VDCOF must match the file byte for byte");

inline constexpr std::array<std::string_view, 4> VDCOFFILE = {"VDCOF1", "VDCOF2", "VDCOF3",
                                                              "VDCOF4"};

// Loads VDCOFFILE(file number) into vdcof, with the statuses of LOADCOEFFS.
INT LOADVDCOF(INT file_number, VDCOF& vdcof, const noisemodel::Session& session);

// The atmospheric noise of noisebw at one frequency: NOISE in dBW in 1 Hz, the statistics in
// dB, and Vd with its standard deviation for the reference bandwidth of 200 Hz.
struct BWNOISE {
  REAL NOISE = 0, DL = 0, DU = 0, SL = 0, SM = 0, SU = 0, VD = 0, SVD = 0;
};

// ATMOFREQ with Vd and its standard deviation (200 Hz) at F as two more results.
void ATMOFREQVD(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM,
                REAL& SU, REAL& SL, REAL& VD, REAL& SVD, const noisemodel::COEFFS& coeffs,
                const VDCOF& vdcof);

// The atmospheric noise at FMHZ for the time last given to TIMEBLOCK, interpolated in time.
void ATMOBW(REAL FMHZ, REAL LAT, const noisemodel::TBLOCK& tblock,
            const noisemodel::COEFFS& coeffs, const VDCOF& vdcof, BWNOISE& bwnoise);

// Vd for the bandwidth BWRATIO x 200 Hz from V, Vd at 200 Hz; never below 1.049 dB.
REAL VDBW(REAL V, REAL BWRATIO);
// The standard deviation of Vd for that bandwidth from V and its standard deviation S.
REAL SVDBW(REAL V, REAL S, REAL BWRATIO);

}  // namespace noisebw
