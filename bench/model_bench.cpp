// The cost of the noise model: one TIMEBLOCK (two map evaluations), one NOISEFREQ, a full
// time-block table (6 blocks x 60 frequencies), and one ATMOBW with its bandwidth conversion.
#include <benchmark/benchmark.h>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"

namespace {

using noisemodel::COEFFS;
using noisemodel::REAL;

// A season with every map term in use (small, varied values about a 60 dB line) and
// statistics and frequency polynomials of every degree, so that no term is skipped.
COEFFS busy_season() {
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

noisemodel::VDCOF busy_vd() {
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

// The 60 frequencies of a table: 0.5 MHz steps from 0.5 to 30 MHz.
REAL table_frequency(int n) {
  return 0.5F * static_cast<REAL>(n);
}

void BM_TIMEBLOCK(benchmark::State& state) {
  const COEFFS coeffs = busy_season();
  noisemodel::TBLOCK t{};
  REAL LMT = 13.0F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LMT);
    noisemodel::TIMEBLOCK(LMT, 35.0F, 285.0F, coeffs, t);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TIMEBLOCK);

void BM_NOISEFREQ(benchmark::State& state) {
  const COEFFS coeffs = busy_season();
  noisemodel::TBLOCK t{};
  noisemodel::MEDIANS m{};
  noisemodel::SRCSTATS s{};
  noisemodel::TIMEBLOCK(13.0F, 35.0F, 285.0F, coeffs, t);
  REAL FMHZ = 10.0F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FMHZ);
    noisemodel::NOISEFREQ(FMHZ, -1, 35.0F, coeffs, t, m, s);
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_NOISEFREQ);

// What a run over all six time blocks computes: one TIMEBLOCK per block centre, then one
// NOISEFREQ per frequency.
void BM_time_block_table(benchmark::State& state) {
  const COEFFS coeffs = busy_season();
  noisemodel::TBLOCK t{};
  noisemodel::MEDIANS m{};
  noisemodel::SRCSTATS s{};
  for (auto _ : state) {
    for (int block = 1; block <= 6; ++block) {
      noisemodel::TIMEBLOCK(static_cast<REAL>(4 * block - 2), 35.0F, 285.0F, coeffs, t);
      for (int n = 1; n <= 60; ++n) {
        noisemodel::NOISEFREQ(table_frequency(n), -1, 35.0F, coeffs, t, m, s);
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(m);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 6 * 60);
}
BENCHMARK(BM_time_block_table);

void BM_ATMOBW(benchmark::State& state) {
  const COEFFS coeffs = busy_season();
  const noisemodel::VDCOF vdcof = busy_vd();
  noisemodel::TBLOCK t{};
  noisemodel::TIMEBLOCK(13.0F, 35.0F, 285.0F, coeffs, t);
  noisemodel::BWNOISE n{};
  REAL FMHZ = 10.0F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FMHZ);
    noisemodel::ATMOBW(FMHZ, 35.0F, t, coeffs, vdcof, n);
    REAL vd = noisemodel::VDBW(n.VD, 10.0F);
    REAL svd = noisemodel::SVDBW(n.VD, n.SVD, 10.0F);
    benchmark::DoNotOptimize(vd);
    benchmark::DoNotOptimize(svd);
  }
}
BENCHMARK(BM_ATMOBW);

}  // namespace
