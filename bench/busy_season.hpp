// A busy season and Vd table for the benchmarks: every map term in use and polynomials of every
// degree, so that no term of the model is skipped.
#pragma once

#include "noisemodel/coefficients.hpp"
#include "noisemodel/vd.hpp"

namespace noisebench {

using noisemodel::COEFFS;
using noisemodel::REAL;

// A season with every map term in use (small, varied values about a 60 dB line) and
// statistics and frequency polynomials of every degree, so that no term is skipped.
inline COEFFS busy_season() {
  COEFFS c{};
  unsigned state = 12345U;
  const auto next = [&state] {
    state = state * 1103515245U + 12345U;
    return static_cast<REAL>((state >> 8) % 2001U) / 1000.0F - 1.0F;  // -1 to 1
  };
  for (REAL& v : c.mapcof) v = 0.2F * next();
  for (int block = 1; block <= 6; ++block) {
    c.LINCOF(1, block) = 60.0F;
    c.LINCOF(2, block) = 1.0F;
  }
  for (int column = 1; column <= 12; ++column) {
    for (int i = 1; i <= 14; ++i) c.FRQCOF(i, column) = 0.001F * next();
    c.FRQCOF(7, column) = 1.0F;
    const REAL stat[5] = {10.0F, 8.0F, 2.0F, 1.5F, 4.0F};
    for (int q = 1; q <= 5; ++q) {
      for (int i = 1; i <= 4; ++i) c.DECCOF(i, column, q) = 0.01F * next();
      c.DECCOF(5, column, q) = stat[q - 1];
    }
  }
  return c;
}

inline noisemodel::VDCOF busy_vd() {
  noisemodel::VDCOF v{};
  for (int b = 1; b <= 12; ++b) {
    for (int c = 1; c <= 4; ++c) {
      v(c, b, 1) = 0.01F * static_cast<REAL>(c);
      v(c, b, 2) = 0.005F * static_cast<REAL>(c);
    }
    v(5, b, 1) = 5.0F;
    v(5, b, 2) = 1.0F;
  }
  return v;
}

}  // namespace noisebench
