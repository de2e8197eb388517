#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each of them for SECONDS seconds on a copy of its seed corpus (the
# seeds of fuzz/corpus/<target> and, for the programs, the transcript answers the build
# collects). The targets run side by side, as many at once as there are processors to give each
# a whole one (FUZZ_JOBS overrides), so that each gets the processor time it would have alone.
# Fails when a target finds anything; the input that caused it is left as a crash-*, leak-*,
# timeout-* or oom-* file in the target's artifact folder, which the script names.
#
#   scripts/run_fuzzers.sh SECONDS
#
# FUZZ_BUILD_DIR overrides the build folder of the preset (build/fuzz), FUZZ_TARGETS the list
# of targets to run.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ || $1 -eq 0 ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build_dir="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
if [[ -n ${FUZZ_BUILD_DIR:-} ]]; then
  cmake --preset fuzz -B "$build_dir"
  cmake --build "$build_dir"
else
  cmake --preset fuzz
  cmake --build --preset fuzz
fi

targets=(${FUZZ_TARGETS:-fuzz_list_input fuzz_noisestats fuzz_noisestats_basic fuzz_noisebw fuzz_coef_text fuzz_noisecalc_requests fuzz_noisecalc_survey fuzz_language})
work="$(mktemp -d "${TMPDIR:-/tmp}/noise-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One target's run; its log and its status land in the work folder.
fuzz_one() {
  local target=$1
  local binary="$build_dir/fuzz/$target"
  # The fuzzer adds what it finds to the corpus it runs on: give it a copy, so the seeds in
  # the source tree stay as they are.
  local corpus="$work/$target/corpus"
  local artifacts="$build_dir/fuzz/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  # The programs' targets also take the answers of the transcript cases, which the build
  # collects.
  if [[ -d $build_dir/fuzz/corpus/$target ]]; then
    cp -r "$build_dir/fuzz/corpus/$target/." "$corpus/"
  fi
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" > "$work/$target.log" 2>&1
}

for target in "${targets[@]}"; do
  if [[ ! -x $build_dir/fuzz/$target ]]; then
    echo "run_fuzzers: $build_dir/fuzz/$target was not built" >&2
    exit 1
  fi
done

jobs_at_once="${FUZZ_JOBS:-$(nproc)}"
((jobs_at_once >= 1)) || jobs_at_once=1
running=0
for target in "${targets[@]}"; do
  if ((running >= jobs_at_once)); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $target: ${seconds}s"
  (
    status=0
    fuzz_one "$target" || status=$?
    echo "$status" > "$work/$target.status"
  ) &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  if [[ "$(cat "$work/$target.status" 2>/dev/null)" != 0 ]]; then
    echo "== $target" >&2
    tail -n 60 "$work/$target.log" >&2
    echo "run_fuzzers: $target failed; the input is in $build_dir/fuzz/artifacts/$target/" >&2
    failed+=("$target")
    continue
  fi
  echo "== $target"
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" || true
done

if ((${#failed[@]})); then
  echo "run_fuzzers: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "run_fuzzers: all targets ran clean for ${seconds}s each"
