// The cost of the value API: point evaluations; the 1-degree world grid (181 x 361 points) of
// the 1-MHz median and of the overall noise on one thread; the 0.25-degree grid (721 x 1441) of
// the overall noise on one thread and on all threads with a warm thread pool; and, as the
// reference of what the machine's threads give, a plain loop of exp over an array of the same
// number of points on one thread and on all threads. Figures per point are items per second.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "busy_season.hpp"
#include "noisemodel/api.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::REAL;

// A data base of the busy season in a folder of its own, for the whole run.
const noisemodel::Database& busy_database() {
  static const noisemodel::Database database = [] {
    std::string pattern = (fs::temp_directory_path() / "noisebench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = pattern;
    const auto season = noisemodel::file_bytes(noisebench::busy_season());
    const auto vd = noisemodel::file_bytes(noisebench::busy_vd());
    for (int n = 1; n <= 4; ++n) {
      std::ofstream(folder / ("ISCOF" + std::to_string(n)), std::ios::binary)
          .write(reinterpret_cast<const char*>(season.data()), season.size());
      std::ofstream(folder / ("VDCOF" + std::to_string(n)), std::ios::binary)
          .write(reinterpret_cast<const char*>(vd.data()), vd.size());
    }
    noisemodel::Database opened(folder);
    fs::remove_all(folder);
    return opened;
  }();
  return database;
}

void BM_point_evaluation(benchmark::State& state) {
  noisemodel::Request request;
  request.lat = 35.0F;
  request.lon = -75.0F;
  request.time = noisemodel::Time::local(13.0F);
  request.freq = 10.0F;
  request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::business);
  for (auto _ : state) {
    benchmark::DoNotOptimize(request);
    benchmark::DoNotOptimize(noisemodel::evaluate(busy_database(), request));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_point_evaluation);

// The world grid at a step in degrees, of one quantity, on that many threads.
void grid(benchmark::State& state, double step, noisemodel::Quantity quantity,
          noisemodel::Time time, unsigned threads) {
  noisemodel::GridRequest request;
  request.lat = noisemodel::axis(-90.0, 90.0, step);
  request.lon = noisemodel::axis(-180.0, 180.0, step);
  request.time = time;
  request.freq = 10.0F;
  request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::residential);
  request.quantities = {quantity};
  request.threads = threads;
  std::vector<float> values(request.lat.size() * request.lon.size());
  const std::span<float> out[] = {values};
  noisemodel::evaluate_grid(busy_database(), request, out);  // the pool warms up
  for (auto _ : state) {
    noisemodel::evaluate_grid(busy_database(), request, out);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

using noisemodel::Quantity;
using noisemodel::Time;
BENCHMARK_CAPTURE(grid, fam_1deg_block_one_thread, 1.0, Quantity::fam, Time::time_block(4), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid, fam_1deg_between_blocks_one_thread, 1.0, Quantity::fam, Time::local(13.0F),
                  1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid, overall_1deg_one_thread, 1.0, Quantity::overall, Time::local(13.0F), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid, overall_quarter_one_thread, 0.25, Quantity::overall, Time::local(13.0F), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(grid, overall_quarter_all_threads, 0.25, Quantity::overall, Time::local(13.0F), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: exp of every element of an array as large as the 0.25-degree grid.
void exp_loop(benchmark::State& state, bool all_threads) {
  std::vector<double> in(721 * 1441), out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i % 1000) * 1e-3;
  const auto body = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) out[i] = std::exp(in[i]);
  };
  const auto run = [&] {
    if (all_threads) {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, in.size()),
          [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
    } else {
      body(0, in.size());
    }
  };
  run();
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK_CAPTURE(exp_loop, one_thread, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exp_loop, all_threads, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
