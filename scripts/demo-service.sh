#!/usr/bin/env bash
# Shows the service tool at work: a private service manager with two sample
# services, then list, check and call. Expects a built tree in build/ (or the
# folder in BUILD_DIR); builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin

dir=$(mktemp -d)
export SERVICEMANAGER_SOCKET=$dir/servicemanager.sock
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

# Starts a daemon in the background and waits for its "ready" line.
start() {
  local out=$dir/$(basename "$1").out
  "$@" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -qx ready "$out" && return
    sleep 0.1
  done
  echo "demo: $1 did not start" >&2
  exit 1
}

# Shows a command line, then what the tool prints and its exit status.
show() {
  echo "\$ service $*"
  local status=0
  "$bin/service" "$@" 2>&1 || status=$?
  echo "(exit status $status)"
  echo
}

start "$bin/servicemanager"
start "$bin/fixture-service" echo demo.echo com.example.IEcho fail demo.broken com.example.IBroken
echo "Sample services: demo.echo replies with the code and the data it received;"
echo "demo.broken fails every call."
echo

show list
show check demo.echo
show check nosuch
show call demo.echo 1 i32 42 s16 hello null intent action=VIEW launchFlags=16
show call demo.broken 1 i32 42
