// The cost of the noise model: one TIMEBLOCK (two map evaluations), one NOISEFREQ, a full
// time-block table (6 blocks x 60 frequencies), and one ATMOBW with its bandwidth conversion.
#include <benchmark/benchmark.h>

#include "busy_season.hpp"
#include "noisemodel/coefficients.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"

namespace {

using noisebench::busy_season;
using noisebench::busy_vd;
using noisemodel::COEFFS;
using noisemodel::REAL;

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

// The maps of all six time blocks at one position, the sines of the position formed once.
void BM_block_maps(benchmark::State& state) {
  const COEFFS coeffs = busy_season();
  noisemodel::BLOCKMAPS FAM{};
  REAL LAT = 35.0F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LAT);
    noisemodel::block_maps(LAT, 285.0F, coeffs, FAM);
    benchmark::DoNotOptimize(FAM);
  }
}
BENCHMARK(BM_block_maps);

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
