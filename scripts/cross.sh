#!/usr/bin/env bash
# Cross build for ARM and the test suite under qemu-user:
#
#   bash scripts/cross.sh ARCH        ARCH: armhf (32-bit) or arm64 (64-bit)
#
# Installs what is missing (scripts/setup.sh --cross ARCH), builds everything
# (the tool, the library, the stand-in, the tests) into build-ARCH/ with the
# project's warnings as errors, checks that the tool and the library are
# the target's, then runs the tests on this machine under
# qemu-user: CTest starts every test through the emulator, and the tests start
# the programs they drive (service, servicemanager, fixture-service) through
# it too, and the real-JVM tests run the target's OpenJDK 17 under it. Prints
# what it runs and what it leaves out, and why; ends with
# CTest's summary and its status.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case "$arch" in
  armhf | arm64) ;;
  *)
    echo "usage: bash scripts/cross.sh armhf|arm64" >&2
    exit 10
    ;;
esac
# The cores this process may use (nproc honours taskset) for the build; at
# least 6 tests at a time, as a test mostly waits on the programs it started.
jobs=${JOBS:-$(nproc)}
test_jobs=${JOBS:-$((jobs > 6 ? jobs : 6))}
build=build-$arch

# Tests that cannot show anything under qemu-user, each with the reason.
# Pattern (a CTest regular expression) and reason, one pair per line.
left_out=(
  'HostileClients\.RepeatedAttacksDoNotGrowTheManager$'
  "its bound on the manager's heap is what glibc's allocator explains natively; under qemu-user the heap moved by 16 kB once over the rounds, with no leak of ours shown, so the native builds judge it"

  '^FloodAfterHungUpCalls\.'
  "it needs the serving process to run out of threads under an address-space cap; under qemu-user the flood was never refused within the deadline in either ARM suite (the cap does not bound an emulated process's threads as it does a native one's), so the native builds judge it"

  '^dock_jni\.DemoScript$'
  "the demo script starts the dock simulator and the JVM as programs of this machine; the real-JVM tests run the same library in the target's JVM"
)

bash scripts/setup.sh --cross "$arch"

echo "cross: building into $build/ for $arch"
start=$SECONDS
# A build for the tests (line tables, the tests' own programs at -O1), as
# the test command's native builds.
BUILD_DIR=$build JOBS=$jobs bash scripts/build.sh \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake" -DZILODEC_WERROR=ON -DZILODEC_TEST_BUILD=ON
echo "cross: $build/ built in $((SECONDS - start)) s"

# The two components must be the target's: class and machine from their ELF
# headers (readelf, of binutils).
case "$arch" in
  armhf) want="ELF32 ARM" ;;
  arm64) want="ELF64 AArch64" ;;
esac
for file in "$build/bin/service" "$build/lib/libzilodec_jni.so"; do
  got=$(LC_ALL=C readelf -h "$file" |
    awk -F: '/Class:/ { gsub(/ /, "", $2); c = $2 } /Machine:/ { sub(/^ +/, "", $2); m = $2 } END { print c " " m }')
  echo "cross: $file: $got"
  if [ "$got" != "$want" ]; then
    echo "cross: $file is not built for $arch ($want)" >&2
    exit 1
  fi
done

# The two components alone, as a device tree's build takes them: nothing of
# the target beyond its C++ runtime (no umockdev, no glib, no JVM).
alone=$build-alone
BUILD_DIR=$alone JOBS=$jobs TARGETS="service zilodec_jni" bash scripts/build.sh \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake" -DBUILD_TESTING=OFF \
  -DZILODEC_WERROR=ON -DZILODEC_TEST_BUILD=ON >/dev/null
if grep -q '^UMOCKDEV_' "$alone/CMakeCache.txt"; then
  echo "cross: the components alone still configure umockdev" >&2
  exit 1
fi
echo "cross: $alone/: service and libzilodec_jni.so alone, without umockdev ($((SECONDS - start)) s since the build began)"

# Under the emulator every program runs several times slower: the tests'
# one deadline for what they wait on is stretched to match.
export ZILODEC_TEST_DEADLINE=${ZILODEC_TEST_DEADLINE:-60}

exclude=""
echo "cross: running the whole suite of $build/ under $(basename "$(grep -m1 '^ZILODEC_QEMU:' "$build/CMakeCache.txt" | cut -d= -f2)"), except:"
for ((i = 0; i < ${#left_out[@]}; i += 2)); do
  echo "cross:   left out ${left_out[i]}: ${left_out[i + 1]}"
  exclude+="${exclude:+|}${left_out[i]}"
done
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" ${exclude:+-E "$exclude"}
