// The Vd data base and the atmospheric noise with Vd: the Vd loaders, the atmospheric noise
// with Vd at one frequency, and the conversion of Vd from 200 Hz to the receiver bandwidth.
#include "noisemodel/vd.hpp"

#include <algorithm>

#include "noisemodel/checked_math.hpp"

namespace noisemodel {
INT load_vdcof(std::span<const std::byte> bytes, VDCOF& vdcof) {
  return load_table(bytes, vdcof);
}

INT load_vdcof(const std::filesystem::path& file, VDCOF& vdcof) {
  return load_table(file, vdcof);
}

std::array<std::byte, VDCOF::BYTES> file_bytes(const VDCOF& vdcof) {
  return table_bytes(vdcof);
}

void ATMOFREQVD(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM,
                REAL& SU, REAL& SL, REAL& VD, REAL& SVD, const COEFFS& coeffs, const VDCOF& vdcof) {
  FREQTERMS frequency;
  frequency_terms(F, frequency);
  ATMOFREQVD(LAT, IB, frequency, FAM, FA, DU, DL, SM, SU, SL, VD, SVD, coeffs, vdcof);
}

void ATMOFREQVD(REAL LAT, INT IB, const FREQTERMS& frequency, REAL FAM, REAL& FA, REAL& DU,
                REAL& DL, REAL& SM, REAL& SU, REAL& SL, REAL& VD, REAL& SVD, const COEFFS& coeffs,
                const VDCOF& vdcof) {
  ATMOFREQ(LAT, IB, frequency, FAM, FA, DU, DL, SM, SU, SL, coeffs);

  vd_terms(LAT, IB, frequency, vdcof, VD, SVD);
}

void vd_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const VDCOF& vdcof, REAL& VD,
              REAL& SVD) {
  // Vd and its standard deviation: polynomials in log10 F, held at 20 MHz (the variable of the
  // statistics polynomials); the southern blocks follow the northern ones in the table.
  const int b = table_column(LAT, IB);
  const double x = frequency.L;
  const auto polynomial = [&](int q) {
    double p = static_cast<double>(vdcof(1, b, q)) * x;
    for (int c = 2; c <= 4; ++c) p = (p + static_cast<double>(vdcof(c, b, q))) * x;
    return p + static_cast<double>(vdcof(5, b, q));
  };
  VD = static_cast<REAL>(polynomial(1));
  SVD = static_cast<REAL>(polynomial(2));
}

void vd_of_time(REAL LAT, const TBLOCK& tblock, const FREQTERMS& frequency, const VDCOF& vdcof,
                REAL& VD, REAL& SVD) {
  REAL VD1 = 0, SVD1 = 0, VD2 = 0, SVD2 = 0;
  vd_terms(LAT, tblock.IB1, frequency, vdcof, VD1, SVD1);
  // The terms depend on the block alone: one block has one set.
  if (tblock.IB1 == tblock.IB2) {
    VD2 = VD1, SVD2 = SVD1;
  } else {
    vd_terms(LAT, tblock.IB2, frequency, vdcof, VD2, SVD2);
  }
  const REAL W = time_weight(tblock);
  VD = interpolate(VD1, VD2, W);
  SVD = interpolate(SVD1, SVD2, W);
}

void ATMOBW(REAL FMHZ, REAL LAT, const TBLOCK& tblock, const COEFFS& coeffs, const VDCOF& vdcof,
            BWNOISE& bwnoise) {
  const REAL F = std::min(FMHZ, 55.0F);
  // The terms of the frequency serve both blocks.
  FREQTERMS frequency;
  frequency_terms(F, frequency);
  REAL FA1 = 0, DU1 = 0, DL1 = 0, SM1 = 0, SU1 = 0, SL1 = 0, VD1 = 0, SVD1 = 0;
  REAL FA2 = 0, DU2 = 0, DL2 = 0, SM2 = 0, SU2 = 0, SL2 = 0, VD2 = 0, SVD2 = 0;
  ATMOFREQVD(LAT, tblock.IB1, frequency, tblock.FAM1, FA1, DU1, DL1, SM1, SU1, SL1, VD1, SVD1,
             coeffs, vdcof);
  // At a block centre the second block is the first: its values are those just computed.
  if (one_block(tblock)) {
    FA2 = FA1, DU2 = DU1, DL2 = DL1, SM2 = SM1, SU2 = SU1, SL2 = SL1, VD2 = VD1, SVD2 = SVD1;
  } else {
    ATMOFREQVD(LAT, tblock.IB2, frequency, tblock.FAM2, FA2, DU2, DL2, SM2, SU2, SL2, VD2, SVD2,
               coeffs, vdcof);
  }

  // Interpolated in time between the two blocks; 0 at a block centre, 0.5 at a boundary.
  const REAL W = time_weight(tblock);
  const REAL FA = interpolate(FA1, FA2, W);
  bwnoise.NOISE = static_cast<REAL>(static_cast<double>(FA) - static_cast<double>(FA_OFFSET));
  bwnoise.DU = interpolate(DU1, DU2, W);
  bwnoise.DL = interpolate(DL1, DL2, W);
  bwnoise.SM = interpolate(SM1, SM2, W);
  bwnoise.SU = interpolate(SU1, SU2, W);
  bwnoise.SL = interpolate(SL1, SL2, W);
  bwnoise.VD = interpolate(VD1, VD2, W);
  bwnoise.SVD = interpolate(SVD1, SVD2, W);
}

REAL VDBW(REAL V, REAL BWRATIO) {
  return vd_of_log_ratio(V, [&] { return checked_log10(static_cast<double>(BWRATIO)); });
}

REAL SVDBW(REAL V, REAL S, REAL BWRATIO) {
  return svd_of_log_ratio(V, S, [&] { return checked_log10(static_cast<double>(BWRATIO)); });
}

}  // namespace noisemodel
