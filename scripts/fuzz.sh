#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 60) over a copy of its seed corpus in tests/fuzz/corpus.
# Prints each target's executions and coverage, and a closing count in
# CTest's words (one test per target); fails on any crash, leak, sanitizer
# report or time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(parcel_fuzz servicemanager_request_fuzz driver_manager_request_fuzz service_args_fuzz
         sysfs_value_fuzz)

CC=clang CXX=clang++ cmake -S . -B "$build" -DZILODEC_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers >/dev/null
echo "fuzz: $build/ built in $SECONDS s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad=0
for target in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/${target%_fuzz}
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$corpus"/* "$work/$target/corpus/"
  log=$work/$target/log
  # -close_fd_mask=3: the targets' own output is dropped; libFuzzer and the
  # sanitizers keep reporting on a copy of standard error.
  if ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -print_final_stats=1 -close_fd_mask=3 \
       -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    corp=$(grep -Eo 'corp: [0-9]+/[0-9]+b' "$log" | tail -1)
    echo "fuzz: $target: ${seconds}s, $execs executions, $cov, $corp"
  else
    echo "fuzz: $target FAILED; its log:" >&2
    tail -60 "$log" >&2
    mkdir -p "$build/fuzz-artifacts"
    cp -r "$work/$target/artifacts/." "$build/fuzz-artifacts/" 2>/dev/null || true
    failed=1
    bad=$((bad + 1))
  fi
done
total=${#targets[@]}
echo "$(( (total - bad) * 100 / total ))% tests passed, $bad tests failed out of $total"
exit $failed
