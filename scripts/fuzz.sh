#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 60) over a copy of its seed corpus in tests/fuzz/corpus,
# as many at a time as this process has cores (nproc honours taskset): a
# target runs on one.
# Prints each target's executions and coverage, and a closing count in
# CTest's words (one test per target); fails on any crash, leak, sanitizer
# report or time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(parcel_fuzz servicemanager_request_fuzz driver_manager_request_fuzz service_args_fuzz
         sysfs_value_fuzz)

start=$SECONDS
CC=clang CXX=clang++ BUILD_DIR=$build TARGETS=fuzzers bash scripts/build.sh -DZILODEC_FUZZ=ON >/dev/null
echo "fuzz: $build/ built in $((SECONDS - start)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz TARGET: one target's run; its line (or its failure and log) goes to
# $work/TARGET/report, its status to $work/TARGET/status.
fuzz() {
  local target=$1 status=0
  local corpus=tests/fuzz/corpus/${target%_fuzz} dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$corpus"/* "$dir/corpus/"
  # -close_fd_mask=3: the targets' own output is dropped; libFuzzer and the
  # sanitizers keep reporting on a copy of standard error.
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -close_fd_mask=3 \
      -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    local execs cov corp
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$dir/log" | tail -1)
    corp=$(grep -Eo 'corp: [0-9]+/[0-9]+b' "$dir/log" | tail -1)
    echo "fuzz: $target: ${seconds}s, $execs executions, $cov, $corp" >"$dir/report"
  else
    { echo "fuzz: $target FAILED; its log:"; tail -60 "$dir/log"; } >"$dir/report"
  fi
  echo "$status" >"$dir/status"
}

slots=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  fuzz "$target" &
done
wait

# The reports in the targets' order, whatever order they ended in.
failed=0
bad=0
for target in "${targets[@]}"; do
  if [ "$(cat "$work/$target/status" 2>/dev/null)" = 0 ]; then
    cat "$work/$target/report"
  else
    cat "$work/$target/report" >&2 2>/dev/null || echo "fuzz: $target gave no report" >&2
    mkdir -p "$build/fuzz-artifacts"
    cp -r "$work/$target/artifacts/." "$build/fuzz-artifacts/" 2>/dev/null || true
    failed=1
    bad=$((bad + 1))
  fi
done
total=${#targets[@]}
echo "$(( (total - bad) * 100 / total ))% tests passed, $bad tests failed out of $total"
exit $failed
