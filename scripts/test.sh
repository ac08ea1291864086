#!/usr/bin/env bash
# Sets up, builds and runs every test; each configuration is built once:
#   1. the normal build (build/, with the benchmark programs when
#      ZILODEC_BENCH_SMOKE=1) and every test under CTest; then a configure
#      without the dock library, as on a machine without a JDK, and the
#      tool and the stand-in's programs built there (build-nojdk/);
#   2. the whole suite again under AddressSanitizer, LeakSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/, gcc);
#   3. the platform, tool and library tests under ThreadSanitizer
#      (build-tsan/, gcc);
#   4. a short run of every fuzz target (build-fuzz/, clang and libFuzzer);
#   5. the tests that go through the binder driver (label binder-driver)
#      on the kernel's driver, in parallel, in a guest on this machine's own
#      tree, from the normal and the sanitizer build;
#   6. the cross builds for 32-bit and 64-bit ARM with their tests under
#      qemu-user (build-armhf/, build-arm64/), then the arm64 build's
#      binder-driver tests on Debian's arm64 kernel in a guest;
#   7. with ZILODEC_BENCH_SMOKE=1 (as CI runs it), the benchmark smoke run
#      on the normal build, here (sockets) and on the binder driver in the
#      guest, each failing when a count it holds misses its goal.
# The builds run one after another, each on every core. A host CTest run
# mostly waits on the programs its tests started, so each runs in the
# background beside the next build, one such run at a time; on a machine
# with cores to spare for them (GUEST_CORES, default 8, or more) the guests
# run beside the host stages too, else after them, as an emulated
# processor keeps a core busy. A stage in the background writes to a log of
# its own, printed whole when it ends.
# A failed stage marks the run failed and the next stage still runs, so one
# run shows everything that is wrong. Its last lines name each failed test
# ("test: failed: STAGE: NAME") and count every stage:
#   tests: N passed, N failed, N skipped
set -euo pipefail
cd "$(dirname "$0")/.."
# One function per kind of stage (stage_build, stage_ctest, stage_console,
# stage_command), for every stage below.
source scripts/stages.sh

# --- The run ------------------------------------------------------------------

# Every folder of the run is made under $TMPDIR (mktemp, the tests, GLib):
# one that is no absolute path to a folder this user may write in gives way
# to /tmp.
tmp=${TMPDIR:-/tmp}
if [ "${tmp#/}" = "$tmp" ] || ! [ -d "$tmp" ] || ! [ -w "$tmp" ] || ! [ -x "$tmp" ]; then
  echo "test: TMPDIR=$tmp is no folder to write in: /tmp instead" >&2
  export TMPDIR=/tmp
fi

bash scripts/setup.sh

# The benchmark programs join the normal build: they add targets and change
# nothing else, and the smoke runs below use them.
bench=()
if [ "${ZILODEC_BENCH_SMOKE:-0}" = 1 ]; then
  bash bench/run.sh --setup
  bench=(-DZILODEC_BENCH=ON)
fi
# The guests beside the host stages, or after them; beside them, the builds
# leave the guest's processors (2) their cores.
guests_beside=no
if [ "$(nproc)" -ge "${GUEST_CORES:-8}" ]; then
  guests_beside=yes
  [ -n "${JOBS:-}" ] || jobs=$(($(nproc) > 3 ? $(nproc) - 2 : 1))
fi

if stage_build normal build "${bench[@]}"; then
  stage_background normal stage_ctest normal build
fi

# The configuration of a machine without a JDK (-DZILODEC_DOCK=OFF): CMake
# may not find this machine's JDK, so any part of the configure that asks
# for Java or JNI fails it; then the tool and the stand-in's programs built
# there, which must not need the JDK's headers. Their sources and tests are
# those of the normal build, whose stage ran them.
if TARGETS="service servicemanager fixture-service" stage_build no-jdk build-nojdk \
    -DZILODEC_DOCK=OFF --no-warn-unused-cli \
    -DCMAKE_DISABLE_FIND_PACKAGE_Java=ON -DCMAKE_DISABLE_FIND_PACKAGE_JNI=ON; then
  count no-jdk 1 0 0
fi

# Every program the tests start (the tool, the service manager,
# fixture-service, the test binaries) is instrumented, and the first report
# ends that program with a failure status; a child's report also fails the
# test that started it. verify_asan_link_order=0: under umockdev-wrapper the
# umockdev preload comes ahead of the ASan runtime. The JVM tests (label jvm)
# preload the runtime into the uninstrumented JVM themselves, with
# LeakSanitizer and the SIGSEGV handler off there (the JVM's own).
# An instrumented program runs several times slower: the tests' one
# deadline for what they wait on is stretched to match.
asan_options=verify_asan_link_order=0:halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1
ubsan_options=halt_on_error=1:print_stacktrace=1
asan_built=no
if stage_build asan build-asan -DZILODEC_SANITIZE=ON; then
  asan_built=yes
  stage_join normal
  ZILODEC_TEST_DEADLINE=30 ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=$ubsan_options \
    stage_background asan stage_ctest asan build-asan
fi

# The tests that go through the binder driver once more on the kernel's
# driver, in a guest booted from Debian's kernel on this machine's own tree
# (the host's kernel has no binder); chosen by label, run in parallel, each
# on a device of its own. The sanitizer build in the guest too, so that the
# driver backend runs instrumented. With ZILODEC_BENCH_SMOKE=1, the
# driver's part of the benchmark smoke run, on the normal build, in its
# guest after its tests: a boot fewer.
guests() {
  if [ "${ZILODEC_BENCH_SMOKE:-0}" = 1 ]; then
    # In the same guest, after the tests; fails when a count it holds misses
    # its goal.
    stage_console binder-vm bash scripts/binder-vm.sh --then-bench-smoke
    stage_command binder-vm-bench-smoke \
      grep -qx 'binder-vm: bench smoke finished with status 0' "${VM_DIR:-build-vm/amd64}/console.log"
  else
    stage_console binder-vm bash scripts/binder-vm.sh
  fi
  if [ "$asan_built" = yes ]; then
    BUILD_DIR=build-asan ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=$ubsan_options \
      stage_console binder-vm-asan bash scripts/binder-vm.sh
  else
    echo "test: binder-vm-asan: no sanitizer build" >&2
    count "binder-vm-asan build" 0 1 0
  fi
}

# ThreadSanitizer over the platform, the tool and the library. The JVM tests
# (label jvm) are left out: the JVM is not instrumented, and its own threads
# and signals would have to run under the preloaded runtime.
tsan_tests() {
  echo "test: tsan: the JVM tests (label jvm) are left out: the JVM is not built with ThreadSanitizer"
  ZILODEC_TEST_DEADLINE=30 \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=\"$PWD/tests/common/tsan-suppressions.txt\"" \
    stage_ctest tsan build-tsan -LE jvm
}
if stage_build tsan build-tsan -DZILODEC_TSAN=ON; then
  stage_join asan
  stage_background tsan tsan_tests
fi
# The guests once the host's test runs of their builds have ended: CTest
# keeps its records of a run in the build folder.
stage_join asan
[ "$guests_beside" = no ] || stage_background guests guests

# Every fuzz target for a short, bounded time; a crash fails the run.
stage_console fuzz bash scripts/fuzz.sh 10

# The tablet's CPUs: each cross build and its tests under qemu-user; the
# script says what it leaves out and why, and ends with CTest's summary.
for arch in armhf arm64; do
  stage_console "cross-$arch" bash scripts/cross.sh "$arch"
done
stage_join normal asan tsan

# The arm64 build's suite on Debian's arm64 kernel, in a guest.
guest_arm64() {
  if [ -f build-arm64/CMakeCache.txt ] && cmake --build build-arm64 -j"$jobs" >/dev/null; then
    stage_console binder-vm-arm64 bash scripts/binder-vm.sh --arch arm64
  else
    echo "test: binder-vm-arm64: no arm64 build" >&2
    count "binder-vm-arm64 build" 0 1 0
  fi
}
if [ "$guests_beside" = yes ]; then
  stage_background guest-arm64 guest_arm64
else
  guests
  guest_arm64
fi

if [ "${ZILODEC_BENCH_SMOKE:-0}" = 1 ]; then
  BENCH_BUILD_DIR=build stage_command bench-smoke bash bench/run.sh --smoke --built
fi
stage_join

echo "test: the run took $SECONDS s"
failures_list || true
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
