#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the whole suite
# again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan/), then a short run of every fuzz target (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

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
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# Every fuzz target for a short, bounded time; a crash fails the run.
bash scripts/fuzz.sh 10
