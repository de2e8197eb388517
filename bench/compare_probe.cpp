// The measurements of bench/compare.py inside one process, built from the same source in the
// baseline tree and in this one (it uses only what both value APIs have):
//
//   compare_probe grid DB STEP THREADS overall|all REPEAT   best seconds of a world grid, points,
//                                                          a hash of the bits of its values
//   compare_probe point DB N REPEAT                        best seconds of N point evaluations
//   compare_probe yardstick THREADS ITERATIONS             seconds of a loop of the model's libm
//                                                          calls on data in cache, per thread
//   compare_probe dump DB                                  every quantity of fixed requests, as
//                                                          bits, from the point and the grid
//   compare_probe spawn RUNS -- COMMAND... [-- COMMAND...] the median milliseconds of each whole
//                                                          command, started RUNS times in turn
//
// Times are wall times on the caller's clock (steady_clock); the best of REPEAT runs is printed.
// A whole process is timed from a small program so that the timer's own start of a child (a
// Python interpreter's is larger) weighs little, and the commands take turns run by run so that
// a change of the machine's load falls on each alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "noisemodel/api.hpp"

namespace {

using noisemodel::Quantity;
using noisemodel::REAL;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value APIs of the two builds differ in small ways (the receiver as a noise figure or as a
// record holding it; the period's and the time's parts as fields or accessors): these take
// either.
template <class Options>
void set_receiver_nf(Options& options, REAL nf) {
  if constexpr (requires { options.receiver_nf = nf; }) {
    options.receiver_nf = nf;
  } else {
    options.receiver = typename decltype(options.receiver)::value_type{nf};
  }
}
template <class Part>
int kind_number(const Part& part) {
  if constexpr (requires { part.kind(); }) {
    return static_cast<int>(part.kind());
  } else {
    return static_cast<int>(part.kind);
  }
}
template <class Period>
int period_number(const Period& period) {
  if constexpr (requires { period.value(); }) {
    return period.value();
  } else {
    return period.value;
  }
}
template <class Time>
double time_hours(const Time& time) {
  if constexpr (requires { time.hours(); }) {
    return static_cast<double>(time.hours());
  } else {
    return static_cast<double>(time.hours);
  }
}

// An axis of n coordinates first + i * step, computed in double as both builds' grids do.
std::vector<double> regular(double first, double step, std::size_t n) {
  std::vector<double> coordinates(n);
  for (std::size_t i = 0; i < n; ++i) coordinates[i] = first + static_cast<double>(i) * step;
  return coordinates;
}

std::vector<Quantity> all_quantities() {
  std::vector<Quantity> all;
  for (const auto& entry : noisemodel::QUANTITIES) all.push_back(entry.quantity);
  return all;
}

// Requests over every argument's range from a fixed seed, with a bandwidth and a receiver
// noise figure, so that every quantity is computed.
std::vector<noisemodel::Request> requests(std::size_t n, std::vector<int>* categories = nullptr) {
  std::mt19937 random(42);
  const auto uniform = [&](double low, double high) {
    return static_cast<REAL>(std::uniform_real_distribution<double>(low, high)(random));
  };
  const auto integer = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<noisemodel::Request> all(n);
  for (noisemodel::Request& r : all) {
    r.lat = uniform(-90.0, 90.0);
    r.lon = uniform(-180.0, 180.0);
    r.period = integer(0, 1) ? noisemodel::Period::local_season(integer(1, 4))
                             : noisemodel::Period::calendar_month(integer(1, 12));
    r.time = integer(0, 1) ? noisemodel::Time::local(uniform(0.0, 23.9))
                           : noisemodel::Time::universal(uniform(0.0, 23.9));
    r.freq = uniform(0.01, 30.0);
    const int category = integer(1, 4);
    if (categories) categories->push_back(category);
    r.manmade = noisemodel::ManMade::category(static_cast<noisemodel::ManMadeCategory>(category));
    r.options.bandwidth = 2700.0F;
    set_receiver_nf(r.options, 10.0F);
  }
  return all;
}

noisemodel::GridRequest world(double step, unsigned threads, bool all) {
  noisemodel::GridRequest grid;
  grid.lat = regular(-90.0, step, static_cast<std::size_t>(180.0 / step) + 1);
  grid.lon = regular(-180.0, step, static_cast<std::size_t>(360.0 / step));
  grid.period = noisemodel::Period::calendar_month(1);
  grid.time = noisemodel::Time::universal(6.0F);
  grid.freq = 7.5F;
  grid.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::residential);
  grid.threads = threads;
  if (all) {
    grid.quantities = all_quantities();
    grid.options.bandwidth = 2700.0F;
    set_receiver_nf(grid.options, 10.0F);
  } else {
    grid.quantities = {Quantity::overall};
  }
  return grid;
}

int grid(const noisemodel::Database& database, double step, unsigned threads, bool all,
         int repeat) {
  const noisemodel::GridRequest request = world(step, threads, all);
  std::vector<std::vector<float>> values(
      request.quantities.size(), std::vector<float>(request.lat.size() * request.lon.size()));
  const std::vector<std::span<float>> out(values.begin(), values.end());
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    noisemodel::evaluate_grid(database, request, out);
    best = std::min(best, seconds_since(start));
  }
  // The bits of every value, so that the grids of the two builds can be compared whole.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const std::vector<float>& quantity : values) {
    for (const float v : quantity)
      hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ULL;
  }
  std::printf("%.9f %zu %016llx\n", best, request.lat.size() * request.lon.size(),
              static_cast<unsigned long long>(hash));
  return 0;
}

int point(const noisemodel::Database& database, std::size_t n, int repeat) {
  const std::vector<noisemodel::Request> all = requests(n);
  double best = 1e300;
  float sink = 0.0F;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (const noisemodel::Request& r : all) sink += noisemodel::evaluate(database, r).overall;
    best = std::min(best, seconds_since(start));
  }
  std::printf("%.9f %zu %g\n", best, n, static_cast<double>(sink) * 0.0);
  return 0;
}

// The yardstick: the mathematical functions of the model (sin, exp, log, log10, pow, sqrt) on
// 256 values that stay in the first-level cache, on each of THREADS threads at once. Its speed
// per thread falls only where the cores themselves are shared, not the memory.
int yardstick(unsigned threads, long iterations) {
  const auto work = [iterations](double* result) {
    double a[256];
    for (int i = 0; i < 256; ++i) a[i] = 0.5 + i / 256.0;
    double sum = 0.0;
    for (long k = 0; k < iterations; ++k) {
      for (int i = 0; i < 256; ++i) {
        const double x = a[i];
        sum += std::sin(x * 3.0) + std::exp(-x) + std::log(x) + std::log10(x) + std::pow(10.0, -x) +
               std::sqrt(x);
      }
    }
    *result = sum;
  };
  std::vector<double> results(threads);
  std::vector<std::thread> pool;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, &results[t]);
  for (std::thread& thread : pool) thread.join();
  const double elapsed = seconds_since(start);
  double sink = 0.0;
  for (const double r : results) sink += r;
  std::printf("%.9f %ld %g\n", elapsed, iterations * 256L * threads, sink * 0.0);
  return 0;
}

std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// Every quantity of 400 fixed requests by the point evaluation, each line checked against the
// grid of that one point (1 x 1) asked for every quantity, written as bits in hexadecimal.
int dump(const noisemodel::Database& database) {
  const std::vector<Quantity> all = all_quantities();
  int differences = 0;
  std::vector<int> categories;
  const std::vector<noisemodel::Request> all_requests = requests(400, &categories);
  for (std::size_t k = 0; k < all_requests.size(); ++k) {
    const noisemodel::Request& r = all_requests[k];
    const noisemodel::Result result = noisemodel::evaluate(database, r);
    noisemodel::GridRequest g;
    g.lat = {r.lat};
    g.lon = {r.lon};
    g.period = r.period;
    g.time = r.time;
    g.freq = r.freq;
    g.manmade = r.manmade;
    g.options = r.options;
    g.quantities = all;
    g.threads = 1;
    const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, g);
    // The request: latitude, longitude, period (0 a season, 1 a month) and its number, time
    // (0 local, 1 universal) and its hours, frequency, man-made category.
    std::printf("%.9g %.9g %d %d %d %.9g %.9g %d", static_cast<double>(r.lat),
                static_cast<double>(r.lon), kind_number(r.period), period_number(r.period),
                kind_number(r.time), time_hours(r.time), static_cast<double>(r.freq),
                categories[k]);
    for (std::size_t q = 0; q < all.size(); ++q) {
      const REAL v = noisemodel::value(result, all[q]);
      if (bits(v) != bits(grid.values[q][0])) ++differences;
      std::printf(" %08x", bits(v));
    }
    std::printf("\n");
  }
  if (differences != 0) {
    std::fprintf(stderr, "compare_probe: %d values of the grid differ from the point's\n",
                 differences);
    return 1;
  }
  return 0;
}

// Starts each command in turn, runs times, its output to /dev/null; prints the median wall
// milliseconds of each, in the order given. A command that fails ends the measurement.
int spawn(long runs, const std::vector<std::vector<std::string>>& commands) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::vector<double>> times(commands.size());
  for (long run = 0; run < runs; ++run) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      std::vector<char*> words;
      for (const std::string& word : commands[c]) words.push_back(const_cast<char*>(word.c_str()));
      words.push_back(nullptr);
      const auto start = std::chrono::steady_clock::now();
      pid_t child = 0;
      if (posix_spawn(&child, words[0], &actions, nullptr, words.data(), environ) != 0) {
        std::fprintf(stderr, "compare_probe: cannot start %s\n", words[0]);
        return 1;
      }
      int status = 0;
      waitpid(child, &status, 0);
      times[c].push_back(seconds_since(start) * 1e3);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "compare_probe: %s failed\n", words[0]);
        return 1;
      }
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  for (std::vector<double>& t : times) {
    std::nth_element(t.begin(), t.begin() + static_cast<long>(t.size() / 2), t.end());
    std::printf("%.6g\n", t[t.size() / 2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 6 && a[0] == "grid") {
      const noisemodel::Database database(a[1]);
      return grid(database, std::stod(a[2]), static_cast<unsigned>(std::stoul(a[3])), a[4] == "all",
                  std::stoi(a[5]));
    }
    if (a.size() == 4 && a[0] == "point") {
      const noisemodel::Database database(a[1]);
      return point(database, std::stoul(a[2]), std::stoi(a[3]));
    }
    if (a.size() == 3 && a[0] == "yardstick") {
      return yardstick(static_cast<unsigned>(std::stoul(a[1])), std::stol(a[2]));
    }
    if (a.size() >= 4 && a[0] == "spawn" && a[2] == "--") {
      std::vector<std::vector<std::string>> commands(1);
      for (std::size_t i = 3; i < a.size(); ++i) {
        if (a[i] == "--") {
          commands.emplace_back();
        } else {
          commands.back().push_back(a[i]);
        }
      }
      if (std::none_of(commands.begin(), commands.end(), [](const auto& c) { return c.empty(); })) {
        return spawn(std::stol(a[1]), commands);
      }
    }
    if (a.size() == 2 && a[0] == "dump") {
      const noisemodel::Database database(a[1]);
      return dump(database);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "compare_probe: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: compare_probe grid DB STEP THREADS overall|all REPEAT | point DB N REPEAT"
               " | yardstick THREADS ITERATIONS | dump DB | spawn RUNS -- COMMAND... [-- "
               "COMMAND...]\n");
  return 2;
}
