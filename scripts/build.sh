#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR) with JOBS
# (default 6) jobs; further arguments go to cmake, e.g. -DZILODEC_WERROR=ON.
# TARGETS, when set, names the targets to build instead of all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# shellcheck disable=SC2086  # TARGETS is a list of words
cmake --build "$build" -j"${JOBS:-6}" ${TARGETS:+--target $TARGETS}
