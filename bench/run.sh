#!/usr/bin/env bash
# Runs the benchmarks of the service tool and the dock battery refresh next
# to their floors and prints one table with the goals of bench/goals.txt.
#
#   bench/run.sh [--smoke | --commit-results] [--driver-only] [--built]
#   bench/run.sh --setup
#
# --built: on a tree built already with -DZILODEC_BENCH=ON in BENCH_BUILD_DIR
# (the test command's build/, after --setup): installs and builds nothing.
# --setup: only installs what the benchmarks need.
#
# See bench/README.md: the modes, BENCH_GUEST_CMD and BENCH_DRIVER_RESULTS
# (the driver's figures, from a guest), BENCH_BUILD_DIR (default build-bench).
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
  bash scripts/setup.sh strace python3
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
      bench-start-c bench-start-cxx bench-start-cxx-static bench-service-static \
      bench-driver-list-floor bench-driver-call-floor bench_count_allocations \
      bench_floor_jni; do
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

# The counts are slopes between the two N of SLOPE_NS; only they are held in
# the smoke run, so its N are as large as a guest runs in seconds.
smoke_prefix=
if [ "$mode" = smoke ]; then
  smoke_prefix=smoke-
  OUT=$build/smoke-results
  START_RUNS=5 START_WARMUP=1 SLOPE_NS="10 100" LIST_RUNS=3 CALL_RUNS=3
  REFRESH_BATCH=100 JAVA_RUNS=3 JAVA_BATCH=100
else
  OUT=$build/results
  [ "$commit" = yes ] && OUT=$BENCH_DIR/results
  START_RUNS=300 START_WARMUP=20 SLOPE_NS="100 1000" LIST_RUNS=30 CALL_RUNS=300
  REFRESH_BATCH=2000 JAVA_RUNS=30 JAVA_BATCH=2000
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

for step in common tool refresh; do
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
  [ "$mode" = smoke ] || exit 0
  python3 "$BENCH_DIR/report.py" table "$RAW" "$(dirname "$driver_raw")" --hold driver
  exit
fi

run_sockets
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
hold=()
[ "$mode" = smoke ] && hold=(--hold sockets)
status=0
python3 "$BENCH_DIR/report.py" table "$RAW" "$OUT" "${hold[@]}" || status=$?
echo "results: $OUT" >&2
exit "$status"
