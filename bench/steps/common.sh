# Shared by the benchmark steps: background processes that are always torn
# down, waiting for a "ready" line, and timed runs that land in the raw
# figures file. Sourced by bench/run.sh, which sets BIN, LIB, WORK and RAW.

started_pids=()

# start_bg NAME COMMAND...: runs COMMAND in the background, its output in
# $WORK/NAME.out and $WORK/NAME.err; sets bg_pid.
start_bg() {
  local name=$1; shift
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  bg_pid=$!
  started_pids+=("$bg_pid")
}

# wait_ready NAME PID: waits (30 s at most) for the line "ready" from NAME.
wait_ready() {
  local name=$1 pid=$2 deadline=$((SECONDS + 30))
  until grep -qx ready "$WORK/$name.out" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "bench: $name did not get ready:" >&2
      tail -5 "$WORK/$name.err" >&2
      return 1
    fi
    sleep 0.05
  done
}

# stop_bg PID...: ends the given processes, reaps them and forgets them, so
# that a later clean-up never signals a number the system has handed on.
stop_bg() {
  local pid p kept
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    wait "$pid" 2>/dev/null || true
    kept=()
    for p in "${started_pids[@]}"; do
      [ "$p" = "$pid" ] || kept+=("$p")
    done
    started_pids=("${kept[@]}")
  done
}

# Ends every process still running that a step started, the latest first.
stop_all_bg() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    stop_bg "${started_pids[i]}"
  done
}

# note_missing KEY REASON: records that a figure could not be measured.
note_missing() {
  echo "$1 missing $2" >>"$RAW"
  echo "bench: not measured: $1 ($2)" >&2
}

# timed RUNS WARMUP KEY COMMAND... [-- KEY COMMAND...]...: runs each COMMAND
# (no shell) RUNS times after WARMUP untimed runs, the commands in turn, its
# standard output into a pipe read to the end, and appends KEY.wall,
# KEY.cpu, KEY.user and KEY.sys (microseconds per run) to the raw file.
timed() {
  local first=$3
  if "$BIN/bench-run-command" "$@" >"$WORK/$first.timed" 2>"$WORK/$first.log"; then
    cat "$WORK/$first.timed" >>"$RAW"
  else
    note_missing "$first.wall" "a command failed"
    tail -5 "$WORK/$first.log" >&2
  fi
}

# have PROGRAM...: true when every named program of the build is there.
have() {
  local p
  for p in "$@"; do
    [ -x "$BIN/$p" ] || return 1
  done
}

# A fresh service manager on a socket of its own; sets SERVICEMANAGER_SOCKET
# and sm_pid.
start_manager() {
  export SERVICEMANAGER_SOCKET="$WORK/sm-$1.sock"
  start_bg "manager-$1" "$BIN/servicemanager"
  sm_pid=$bg_pid
  wait_ready "manager-$1" "$sm_pid"
}

# start_fixture TAG COUNT PREFIX: one fixture process that registers COUNT
# echo services, PREFIX followed by 0 .. COUNT-1 zero-padded to the width of
# COUNT-1, with one descriptor; sets fixture_pid.
start_fixture() {
  local tag=$1 count=$2 prefix=$3
  start_bg "fixture-$tag" "$BIN/fixture-service" --many "$count" "$prefix" echo org.tidewerk.IBenchService
  fixture_pid=$bg_pid
  wait_ready "fixture-$tag" "$fixture_pid"
}

# count_syscalls KEY COMMAND...: system calls of one run of COMMAND (its
# output into a pipe), as strace follows the command's own threads:
# KEY.total, and KEY.NAME for each call by name.
count_syscalls() {
  local key=$1; shift
  if ! command -v strace >/dev/null; then
    note_missing "$key.total" "strace is missing"
  elif strace -f -c -o "$WORK/$key.strace" "$@" 2>/dev/null | cat >/dev/null; then
    awk -v key="$key" '$4 ~ /^[0-9]+$/ { print key "." $NF " count " $4 }' "$WORK/$key.strace" >>"$RAW"
  else
    note_missing "$key.total" "the command failed under strace"
  fi
}

# count_allocations KEY COMMAND...: heap allocations of one run of COMMAND
# (its output into a pipe), through the counting malloc preloaded into it:
# KEY count ALLOCATIONS.
count_allocations() {
  local key=$1; shift
  local counter=$LIB/libbench_count_allocations.so
  if [ ! -f "$counter" ]; then
    note_missing "$key" "the allocation counter did not build"
    return 0
  fi
  rm -f "$WORK/$key.allocations"
  if BENCH_ALLOCATIONS_FILE="$WORK/$key.allocations" LD_PRELOAD="$counter" "$@" | cat >/dev/null &&
     [ -s "$WORK/$key.allocations" ]; then
    echo "$key count $(cat "$WORK/$key.allocations")" >>"$RAW"
  else
    note_missing "$key" "the command failed with the allocation counter"
  fi
}
