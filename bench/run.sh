#!/usr/bin/env bash
# Runs the benchmarks of the service tool, the service manager and the dock
# battery refresh next to their floors and their usual alternatives, prints
# one table, and writes table.txt, results.csv, raw.txt and list-cost.png.
#
#   bench/run.sh                   full run (a few minutes), results in
#                                  build-bench/results/
#   bench/run.sh --commit-results  the same, results in bench/results/ (tracked)
#   bench/run.sh --smoke           tiny sizes and few runs (seconds), results
#                                  in build-bench/smoke-results/, to keep the
#                                  code working
#   bench/run.sh --built           (with the others) on a tree built already
#                                  with -DZILODEC_BENCH=ON in
#                                  BENCH_BUILD_DIR (the test command's
#                                  build/, after --setup): installs and
#                                  builds nothing, so it runs in a guest
#   bench/run.sh --setup           only installs what the benchmarks need
#   bench/run.sh --driver-only     (with or without --smoke) only the figures
#                                  on the kernel's binder driver, where
#                                  BINDER_DEVICE names one (a guest), on a
#                                  tree built already; writes their raw file
#                                  (BENCH_DRIVER_RAW, default
#                                  build-bench/driver-results/raw.txt)
#
# The driver's figures join the table when the run can reach a guest:
# BENCH_GUEST_CMD is a command that runs the words after it in a guest with
# the binder driver and this tree at its own path (the host run appends
# "env ... bash bench/run.sh --driver-only"); or BENCH_DRIVER_RESULTS names
# the raw file of an earlier guest run. Else their rows say "not measured".
#
# BENCH_BUILD_DIR (default build-bench) is the build folder. The battery
# refresh needs root (a private mount namespace); without it the table says
# "not measured" for it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT_DIR=$PWD
BENCH_DIR=$ROOT_DIR/bench

mode=full
commit=no
driver_only=no
built=no
for arg in "$@"; do
  case $arg in
    --smoke) mode=smoke ;;
    --commit-results) commit=yes ;;
    --driver-only) driver_only=yes ;;
    --built) built=yes ;;
    --setup) mode=setup ;;
    *) echo "usage: bench/run.sh [--smoke | --commit-results] [--driver-only] [--built] | --setup" >&2; exit 2 ;;
  esac
done

build=${BENCH_BUILD_DIR:-build-bench}
[[ $build == /* ]] || build=$ROOT_DIR/$build
BIN=$build/bin
LIB=$build/lib

setup() {
  bash scripts/setup.sh dbus-daemon systemd libsystemd-dev strace gnuplot-nox python3
}
if [ "$mode" = setup ]; then
  setup
  exit
fi

build_all() {
  setup
  mkdir -p "$build"
  cmake -S . -B "$build" -DZILODEC_BENCH=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >"$build/bench-configure.log" 2>&1 ||
    { cat "$build/bench-configure.log" >&2; exit 1; }
  # One target at a time, so that a component that does not build leaves only
  # its own figures unmeasured.
  for target in service servicemanager fixture-service zilodec_jni bench-run-command \
      bench-trivial-program bench-socket-round-trip bench-connect-round-trip bench-file-reads \
      bench-list-floor bench-driver-list-floor bench_count_allocations bench-floor-manager \
      bench-dbus-name-owner bench-dbus-introspect-all bench-manager-load bench-manager-list \
      bench-refresh-counts bench_floor_jni; do
    cmake --build "$build" -j"$(nproc)" --target "$target" >>"$build/bench-build.log" 2>&1 ||
      echo "bench: $target did not build (see $build/bench-build.log)" >&2
  done
}
if [ "$built" = yes ]; then
  if [ ! -x "$BIN/bench-run-command" ]; then
    echo "bench: no benchmark programs in $build (configure it with -DZILODEC_BENCH=ON)" >&2
    exit 1
  fi
elif [ "$driver_only" = no ]; then
  build_all
fi

# COLD_PAUSE_US: the idle time before each cold round trip, long enough for
# both sides to leave their CPUs.
smoke_prefix=
if [ "$mode" = smoke ]; then
  smoke_prefix=smoke-
  OUT=$build/smoke-results
  FLOOR_RUNS=3 RTT_BATCH=200 READ_BATCH=200 START_RUNS=5 START_WARMUP=1 COLD_PAUSE_US=2000
  REFLOOR_RUNS=2 REFLOOR_START_RUNS=3 CONNECT_BATCH=50
  LIST_NS="3 10" SYSCALL_N=10 SLOPE_NS="3 10" LIST_RUNS=3 LIST_RUNS_LARGE=3
  DRIVER_NS="3 10"
  CALL_RUNS=3 CALL_WARMUP=1
  LOAD_NAMES=10 LOAD_CLIENTS="1 4" LOAD_RUNS=2 LOAD_MS=50 LIST_SERVICES_RUNS=3
  OPEN_PERCENTS="25 75"
  REFRESH_RUNS=3 REFRESH_BATCH=100 JAVA_RUNS=3 JAVA_BATCH=100
else
  OUT=$build/results
  [ "$commit" = yes ] && OUT=$BENCH_DIR/results
  FLOOR_RUNS=30 RTT_BATCH=5000 READ_BATCH=5000 START_RUNS=300 START_WARMUP=20 COLD_PAUSE_US=2000
  REFLOOR_RUNS=6 REFLOOR_START_RUNS=60 CONNECT_BATCH=500
  LIST_NS="10 100 1000 10000" SYSCALL_N=1000 SLOPE_NS="100 1000" LIST_RUNS=30 LIST_RUNS_LARGE=10
  DRIVER_NS="10 100 1000"
  CALL_RUNS=300 CALL_WARMUP=20
  LOAD_NAMES=10000 LOAD_CLIENTS="1 $(nproc) $((4 * $(nproc)))"
  LOAD_RUNS=5 LOAD_MS=500 LIST_SERVICES_RUNS=30
  OPEN_PERCENTS="25 50 75 90 100 110"
  REFRESH_RUNS=30 REFRESH_BATCH=2000 JAVA_RUNS=30 JAVA_BATCH=2000
fi

WORK=$(mktemp -d /tmp/zilodec-bench.XXXXXX)
RAW=$WORK/raw.txt
: >"$RAW"
echo "machine.load_at_start load $(cut -d" " -f1 /proc/loadavg)" >>"$RAW"
# The cores this run may use (its CPU affinity, as taskset sets it) and the
# machine's, whose other processes the load average counts too.
echo "machine.cores count $(nproc)" >>"$RAW"
echo "machine.cores_online count $(nproc --all)" >>"$RAW"
export BIN LIB WORK RAW BENCH_DIR

for step in common floors list call manager refresh driver; do
  source "$BENCH_DIR/steps/$step.sh"
done
finish() {
  stop_all_bg
  rm -rf "$WORK"
}
trap finish EXIT
trap 'exit 130' INT TERM

if [ "$driver_only" = yes ]; then
  driver_raw=${BENCH_DRIVER_RAW:-$build/${smoke_prefix}driver-results/raw.txt}
  sed -i 's/^machine\./driver.machine./' "$RAW"
  run_driver
  echo "driver.machine.load_at_end load $(cut -d" " -f1 /proc/loadavg)" >>"$RAW"
  mkdir -p "$(dirname "$driver_raw")"
  cp "$RAW" "$driver_raw"
  echo "bench: the driver's figures: $driver_raw" >&2
  exit 0
fi

run_floors
run_list
run_call
run_manager
run_refresh

echo "machine.load_at_end load $(cut -d" " -f1 /proc/loadavg)" >>"$RAW"

# The driver's figures: from a guest run now, or from an earlier one's file.
if [ -n "${BENCH_GUEST_CMD:-}" ]; then
  echo "bench: the binder driver, in a guest: $BENCH_GUEST_CMD" >&2
  guest_raw=$build/${smoke_prefix}driver-results/raw.txt
  rm -f "$guest_raw"
  guest_args=(--driver-only)
  if [ "$mode" = smoke ]; then guest_args+=(--smoke); fi
  # shellcheck disable=SC2086  # the command is words to split
  $BENCH_GUEST_CMD env BENCH_BUILD_DIR="$build" BENCH_DRIVER_RAW="$guest_raw" \
    bash "$BENCH_DIR/run.sh" "${guest_args[@]}" >&2 || echo "bench: the guest run failed" >&2
  if [ -s "$guest_raw" ]; then
    cat "$guest_raw" >>"$RAW"
  else
    note_missing driver.list.service.wall "the guest run left no figures"
  fi
elif [ -n "${BENCH_DRIVER_RESULTS:-}" ]; then
  if [ -s "$BENCH_DRIVER_RESULTS" ]; then
    cat "$BENCH_DRIVER_RESULTS" >>"$RAW"
  else
    note_missing driver.list.service.wall "no figures in $BENCH_DRIVER_RESULTS"
  fi
else
  note_missing driver.list.service.wall "no guest: set BENCH_GUEST_CMD or BENCH_DRIVER_RESULTS"
fi
mkdir -p "$OUT"
cp "$RAW" "$OUT/raw.txt"
python3 "$BENCH_DIR/report.py" table "$RAW" "$OUT" "$(nproc)" | tee "$OUT/table.txt"
echo "results: $OUT" >&2
