# Shared by the benchmark steps: serving processes, always torn down, timed
# runs and counts that land in the raw figures file. Sourced by bench/run.sh,
# which sets BIN, LIB, WORK and RAW.

# start_bg NAME COMMAND...: runs COMMAND in the background, its output in
# $WORK/NAME.out and $WORK/NAME.err, and waits (30 s at most) for its line
# "ready"; sets bg_pid.
start_bg() {
  local name=$1 deadline=$((SECONDS + 30)); shift
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  bg_pid=$!
  until grep -qx ready "$WORK/$name.out" 2>/dev/null; do
    if ! kill -0 "$bg_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "bench: $name did not get ready:" >&2
      tail -5 "$WORK/$name.err" >&2
      return 1
    fi
    sleep 0.05
  done
}

# stop_bg PID...: ends the given processes and reaps them; a reaped job
# leaves the shell's table, so a later clean-up never signals a number the
# system has handed on.
stop_bg() {
  kill -TERM "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
}

# Ends every process a step started that still runs.
stop_all_bg() {
  local pids
  pids=$(jobs -p)
  [ -z "$pids" ] || stop_bg $pids
}

# note_missing KEY REASON: records that a figure could not be measured.
note_missing() {
  echo "$1 missing $2" >>"$RAW"
  echo "bench: not measured: $1 ($2)" >&2
}

# timed RUNS WARMUP KEY COMMAND... [-- KEY COMMAND...]...: runs each COMMAND
# (no shell) RUNS times after WARMUP untimed runs, the commands in turn, its
# standard output into a pipe read to the end, and appends KEY.wall and
# KEY.cpu (microseconds per run) to the raw file.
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
  for p; do [ -x "$BIN/$p" ] || return 1; done
}

# with_services TAG COUNT PREFIX COMMAND...: COMMAND with a fresh manager on
# a socket of its own and one fixture process registering COUNT echo services,
# PREFIX followed by 0 .. COUNT-1 zero-padded to the width of COUNT-1.
with_services() {
  local tag=$1 count=$2 names=$3; shift 3
  export SERVICEMANAGER_SOCKET="$WORK/sm-$tag.sock"
  if ! start_bg "manager-$tag" "$BIN/servicemanager"; then
    note_missing "$tag.service.wall" "no service manager"
  elif start_bg "fixture-$tag" "$BIN/fixture-service" --many "$count" "$names" echo \
      org.tidewerk.IBenchService; then
    "$@"
  else
    note_missing "$tag.service.wall" "fixture-service did not register the services"
  fi
  stop_all_bg
  unset SERVICEMANAGER_SOCKET
}

# count KEY COMMAND...: one run of COMMAND (its output into a pipe) under
# strace, following its threads (KEY.syscalls.total, and KEY.syscalls.NAME by
# call), and one with the counting malloc preloaded (KEY.allocations), by its
# name from $LIB, as the loader splits LD_PRELOAD at blanks.
count() {
  local key=$1 counter=$LIB/libbench_count_allocations.so; shift
  if ! command -v strace >/dev/null; then
    note_missing "$key.syscalls.total" "strace is missing"
  elif strace -f -c -o "$WORK/$key.strace" "$@" 2>/dev/null | cat >/dev/null; then
    awk -v key="$key.syscalls" '$4 ~ /^[0-9]+$/ { print key "." $NF " count " $4 }' "$WORK/$key.strace" >>"$RAW"
  else
    note_missing "$key.syscalls.total" "the command failed under strace"
  fi
  rm -f "$WORK/$key.allocations"
  if [ ! -f "$counter" ]; then
    note_missing "$key.allocations" "the allocation counter did not build"
  elif BENCH_ALLOCATIONS_FILE="$WORK/$key.allocations" LD_PRELOAD="${counter##*/}" \
       LD_LIBRARY_PATH="$LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@" | cat >/dev/null &&
       [ -s "$WORK/$key.allocations" ]; then
    echo "$key.allocations count $(cat "$WORK/$key.allocations")" >>"$RAW"
  else
    note_missing "$key.allocations" "the command failed with the allocation counter"
  fi
}
