#!/usr/bin/env bash
# Runs the benchmarks of the service tool and the dock battery refresh next
# to their floors and prints one table with the goals of bench/goals.txt.
#
#   bench/run.sh [--smoke] [--driver-only] [--built]
#   bench/run.sh --setup
#
# --built: on a tree built already with -DZILODEC_BENCH=ON in BENCH_BUILD_DIR
# (the test command's build/, after --setup): installs and builds nothing.
# --setup: only installs what the benchmarks need.
#
# See bench/README.md: the modes, BENCH_DRIVER_RESULTS (the driver's figures,
# from a guest) and BENCH_BUILD_DIR (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT_DIR=$PWD
BENCH_DIR=$ROOT_DIR/bench

mode=full driver_only=no built=no
for arg in "$@"; do
  case $arg in
    --smoke) mode=smoke ;;
    --driver-only) driver_only=yes ;;
    --built) built=yes ;;
    --setup) mode=setup ;;
    *) echo "usage: bench/run.sh [--smoke] [--driver-only] [--built] | --setup" >&2; exit 2 ;;
  esac
done

build=${BENCH_BUILD_DIR:-build-bench}
[[ $build == /* ]] || build=$ROOT_DIR/$build
BIN=$build/bin
LIB=$build/lib

if [ "$mode" = setup ] || [ "$built$driver_only" = nono ]; then
  bash scripts/setup.sh strace python3
fi
[ "$mode" = setup ] && exit

if [ "$built" = yes ] && [ ! -x "$BIN/bench-run-command" ]; then
  echo "bench: no benchmark programs in $build (configure it with -DZILODEC_BENCH=ON)" >&2
  exit 1
elif [ "$built$driver_only" = nono ]; then
  mkdir -p "$build"
  cmake -S . -B "$build" -DZILODEC_BENCH=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >"$build/bench-configure.log" 2>&1 ||
    { cat "$build/bench-configure.log" >&2; exit 1; }
  # One target at a time, so that a component that does not build leaves only
  # its own figures unmeasured.
  for target in service servicemanager fixture-service zilodec_jni bench-run-command \
      bench-start-c bench-start-cxx bench-start-cxx-static bench-service-static \
      bench-driver-list-floor bench-driver-call-floor bench_count_allocations bench_floor_jni; do
    cmake --build "$build" -j"$(nproc)" --target "$target" >>"$build/bench-build.log" 2>&1 ||
      echo "bench: $target did not build (see $build/bench-build.log)" >&2
  done
fi

# The counts are slopes between the two N of SLOPE_NS; only they are held in
# the smoke run, so its N are as large as a guest runs in seconds.
if [ "$mode" = smoke ]; then
  out=smoke-
  START_RUNS=5 START_WARMUP=1 SLOPE_NS="10 100" LIST_RUNS=3 CALL_RUNS=3
  REFRESH_BATCH=100 JAVA_RUNS=3 JAVA_BATCH=100
else
  out=
  START_RUNS=300 START_WARMUP=20 SLOPE_NS="100 1000" LIST_RUNS=30 CALL_RUNS=300
  REFRESH_BATCH=2000 JAVA_RUNS=30 JAVA_BATCH=2000
fi
machine=machine
[ "$driver_only" = yes ] && out+=driver- machine=driver.machine
OUT=$build/${out}results

WORK=$(mktemp -d /tmp/zilodec-bench.XXXXXX)
RAW=$WORK/raw.txt
export BIN LIB WORK RAW BENCH_DIR
for step in common tool refresh; do source "$BENCH_DIR/steps/$step.sh"; done
trap 'stop_all_bg; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

# The machine: its load, the cores this run may use (its CPU affinity, as
# taskset sets it) and all of them, whose other processes the load counts too.
printf '%s.load_at_start load %s\n%s.cores count %s\n%s.cores_online count %s\n' \
  "$machine" "$(cut -d" " -f1 /proc/loadavg)" "$machine" "$(nproc)" "$machine" "$(nproc --all)" >"$RAW"
if [ "$driver_only" = yes ]; then
  hold=driver
  run_driver
else
  hold=sockets
  run_sockets
  run_refresh
  # The driver's figures, from a guest's --driver-only run.
  if [ -s "${BENCH_DRIVER_RESULTS:-}" ]; then
    cat "$BENCH_DRIVER_RESULTS" >>"$RAW"
  else
    note_missing driver.list.service.wall "no guest's figures: set BENCH_DRIVER_RESULTS"
  fi
fi
echo "$machine.load_at_end load $(cut -d" " -f1 /proc/loadavg)" >>"$RAW"

mkdir -p "$OUT"
cp "$RAW" "$OUT/raw.txt"
args=()
[ "$mode" = smoke ] && args=(--hold "$hold")
status=0
python3 "$BENCH_DIR/report.py" "$RAW" "$OUT" "${args[@]}" || status=$?
echo "results: $OUT" >&2
exit "$status"
