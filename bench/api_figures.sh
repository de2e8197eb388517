#!/usr/bin/env bash
# The figures of the value API against a fixed baseline, measured in one run: the point
# evaluation of the baseline commit (its TIMEBLOCK and NOISEFREQ benchmarks on the same busy
# season, built in a temporary tree), and this build's api_bench. Prints the cost per point and
# the goals: on one thread the 1-MHz grid at least 30 times and the overall-noise grid at least
# 8 times cheaper per point than the baseline point evaluation; on all threads at least 70 % of
# the speed-up of the plain parallel loop of exp.
#
#   bench/api_figures.sh [BUILD_DIR] [BASELINE_COMMIT]
#
# BUILD_DIR defaults to build/release (configured with the release preset, which builds the
# benchmarks); BASELINE_COMMIT to the point evaluation before the value API was added.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
baseline=${2:-8879141}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git archive "$baseline" | tar -x -C "$work"
echo "building the baseline $baseline ..." >&2
(cd "$work" && cmake --preset release >/dev/null && cmake --build --preset release --target model_bench >/dev/null)
cmake --build "$build" --target api_bench >/dev/null

"$work/build/release/bench/model_bench" --benchmark_filter='BM_TIMEBLOCK$|BM_NOISEFREQ$' \
  --benchmark_format=json >"$work/baseline.json"
"$build/bench/api_bench" --benchmark_format=json >"$work/api.json"

python3 - "$work/baseline.json" "$work/api.json" <<'PY'
import json, sys

def runs(path):
    return {b["name"]: b for b in json.load(open(path))["benchmarks"]}

base, api = runs(sys.argv[1]), runs(sys.argv[2])
point = base["BM_TIMEBLOCK"]["cpu_time"] + base["BM_NOISEFREQ"]["cpu_time"]  # ns

def per_point(name):
    return 1e9 / api[name]["items_per_second"]

print(f"baseline point evaluation (TIMEBLOCK + NOISEFREQ): {point:8.1f} ns")
print(f"API point evaluation:                              {per_point('BM_point_evaluation'):8.1f} ns")
rows = [
    ("1-MHz grid, 1 degree, at a block centre", "grid/fam_1deg_block_one_thread", 30),
    ("1-MHz grid, 1 degree, between two blocks", "grid/fam_1deg_between_blocks_one_thread", 30),
    ("overall noise grid, 1 degree", "grid/overall_1deg_one_thread", 8),
    ("overall noise grid, 0.25 degree", "grid/overall_quarter_one_thread", 8),
]
for what, name, goal in rows:
    ns = per_point(name)
    ratio = point / ns
    print(f"{what:42s} {ns:7.1f} ns per point, {ratio:6.1f} times cheaper (goal {goal}): "
          + ("met" if ratio >= goal else "NOT met"))
grid_speedup = (api["grid/overall_quarter_all_threads/real_time"]["items_per_second"]
                / api["grid/overall_quarter_one_thread"]["items_per_second"])
exp_speedup = (api["exp_loop/all_threads/real_time"]["items_per_second"]
               / api["exp_loop/one_thread"]["items_per_second"])
share = grid_speedup / exp_speedup
print(f"all threads: the 0.25-degree grid {grid_speedup:.2f} times faster than on one thread, "
      f"the exp loop {exp_speedup:.2f} times: {share:.0%} of it (goal 70 %): "
      + ("met" if share >= 0.7 else "NOT met"))
PY
