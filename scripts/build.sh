#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR) with JOBS
# (default: the cores this process may use, as nproc counts them under
# taskset) jobs; further arguments go to cmake, e.g. -DZILODEC_WERROR=ON.
# TARGETS, when set, names the targets to build instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# A new folder is configured for Ninja where it is installed: it starts a
# build's steps sooner than make's nested Makefiles. A folder keeps the
# generator it was made with (CMake ignores CMAKE_GENERATOR there).
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=Ninja
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# shellcheck disable=SC2086  # TARGETS is a list of words
cmake --build "$build" -j"${JOBS:-$(nproc)}" ${TARGETS:+--target $TARGETS}
