#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the whole suite
# again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan/), then a short run of every fuzz target (build-fuzz/), the
# end-to-end tests on the kernel's binder driver in a guest, and last the
# cross builds for 32-bit and 64-bit ARM with their tests under qemu-user
# (build-armhf/, build-arm64/), and the arm64 build's end-to-end tests on
# Debian's arm64 kernel in a guest.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a command that ends with ctest's summary (ctest itself, or a script
# around it) and adds its counts to the totals; a stage that fails, or finds
# no test, marks the run broken and the next stage still runs, so one run
# shows everything that is wrong.
passed=0
failed=0
skipped=0
broken=0
run_counted() {
  local log
  log=$(mktemp)
  local status=0
  "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    # ctest counts a skipped test as passed; the closing line tells them apart.
    local skip
    skip=$(grep -c '(Skipped)$' "$log" || true)
    passed=$((passed + total - bad - skip))
    failed=$((failed + bad))
    skipped=$((skipped + skip))
  else
    echo "test: $* ran no test" >&2
    broken=1
  fi
  rm -f "$log"
  [ "$status" -eq 0 ] || broken=1
}
run_ctest() { run_counted ctest --output-on-failure -j"$(nproc)" "$@"; }

bash scripts/setup.sh
bash scripts/build.sh
run_ctest --test-dir build

# The sanitizer stage. Every program the tests start (the tool, the service
# manager, fixture-service, the test binaries) is instrumented, and the first
# report ends that program with a failure status, which fails its test.
# verify_asan_link_order=0: under umockdev-wrapper the umockdev preload comes
# ahead of the ASan runtime. The JVM tests (label jvm) preload the runtime
# into the uninstrumented JVM themselves, with LeakSanitizer and the SIGSEGV
# handler off there (the JVM's own); everywhere else LeakSanitizer runs.
BUILD_DIR=build-asan bash scripts/build.sh -DZILODEC_SANITIZE=ON
ASAN_OPTIONS=verify_asan_link_order=0:halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest --test-dir build-asan

# Every fuzz target for a short, bounded time; a crash fails the run.
bash scripts/fuzz.sh 10 || broken=1

# The end-to-end tests once more on the kernel's binder driver, in a guest
# booted from Debian's kernel (the host's kernel has no binder); its closing
# line adds to the totals, and a guest that gives none is one failure.
run_guest() {
  local log
  log=$(mktemp)
  local status=0
  bash scripts/binder-vm.sh "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(sed -nE 's/^binder-vm \([^)]*\): ([0-9]+ passed, [0-9]+ failed, [0-9]+ skipped)$/\1/p' "$log" | tail -1)
  rm -f "$log"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    broken=1
    return
  fi
  read -r p _ f _ s _ <<<"$line"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$status" -eq 0 ] || broken=1
}
run_guest
# The sanitizer build in the guest too, so that the driver backend runs
# instrumented.
BUILD_DIR=build-asan \
ASAN_OPTIONS=verify_asan_link_order=0:halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_guest
# The tablet's CPUs: each cross build and its tests under qemu-user; the
# script says what it leaves out and why.
for arch in armhf arm64; do
  run_counted bash scripts/cross.sh "$arch"
done

# The end-to-end tests of the arm64 build on Debian's arm64 kernel, in a guest.
if [ -f build-arm64/CMakeCache.txt ]; then
  if cmake --build build-arm64 -j"$(nproc)" >/dev/null; then
    run_guest --arch arm64
  else
    echo "test: the arm64 build failed" >&2
    broken=1
  fi
else
  echo "test: no arm64 build: the arm64 guest is left out" >&2
  broken=1
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
