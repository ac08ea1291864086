# The tool's runs on either backend, under keys that start with the backend's
# prefix ("sockets." on the host, "driver." in a guest): the starts of
# trivial programs, `service list` at the two N of the slope ($SLOPE_NS), one
# serving process each, and `service call`; each in turn with its floor
# program where the backend has one (FLOOR_LIST, FLOOR_CALL), and the system
# calls and heap allocations of one run of each.

run_starts() {
  local prefix=$1
  timed "$START_RUNS" "$START_WARMUP" "$prefix.start.c" "$BIN/bench-start-c" -- \
    "$prefix.start.cxx" "$BIN/bench-start-cxx" -- "$prefix.start.cxx_static" "$BIN/bench-start-cxx-static"
}

# measure PREFIX RUNS CHECK_WORDS FLOOR_PROGRAM -- COMMAND...: COMMAND (the
# tool) and, when FLOOR_PROGRAM is not "-", the floor program with the same
# arguments, once their outputs are the same (and hold CHECK_WORDS, a
# grep pattern): runs of the two in turn (PREFIX.service, PREFIX.floor), and
# the system calls and heap allocations of one run of each.
measure() {
  local prefix=$1 runs=$2 pattern=$3 floor=$4; shift 5
  "$BIN/service" "$@" >"$WORK/$prefix-tool.out" || true
  if ! grep -q "$pattern" "$WORK/$prefix-tool.out"; then
    note_missing "$prefix.service.wall" "service $1 printed no line matching $pattern"
    return
  fi
  local floor_cmd=("$floor")
  [ "$1" = call ] && floor_cmd+=("${@:2}")
  if [ "$floor" = - ]; then
    timed "$runs" 3 "$prefix.service" "$BIN/service" "$@"
  elif "${floor_cmd[@]}" >"$WORK/$prefix-floor.out" && cmp -s "$WORK/$prefix-tool.out" "$WORK/$prefix-floor.out"; then
    timed "$runs" 3 "$prefix.service" "$BIN/service" "$@" -- "$prefix.floor" "${floor_cmd[@]}"
    count_syscalls "$prefix.floor_syscalls" "${floor_cmd[@]}"
    count_allocations "$prefix.floor_allocations" "${floor_cmd[@]}"
  else
    note_missing "$prefix.floor.wall" "the floor program's output differs from the tool's"
    timed "$runs" 3 "$prefix.service" "$BIN/service" "$@"
  fi
  count_syscalls "$prefix.syscalls" "$BIN/service" "$@"
  count_allocations "$prefix.allocations" "$BIN/service" "$@"
}

# with_services TAG COUNT PREFIX COMMAND...: COMMAND with a fresh manager and
# one fixture process registering COUNT echo services named PREFIX0 ...
with_services() {
  local tag=$1 count=$2 names=$3; shift 3
  start_manager "$tag" || { note_missing "$tag.service.wall" "no service manager"; return; }
  local sm=$sm_pid
  if start_fixture "$tag" "$count" "$names"; then
    "$@"
    stop_bg "$fixture_pid"
  else
    note_missing "$tag.service.wall" "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}

run_tool() {
  local prefix=$1 n
  echo "bench: $prefix" >&2
  if ! have service servicemanager fixture-service bench-run-command bench-start-c; then
    note_missing "$prefix.list.service.wall" "service, servicemanager, fixture-service or the harness not built"
    return
  fi
  set -- $SLOPE_NS
  echo "$prefix.slope_from count $1" >>"$RAW"
  echo "$prefix.slope_to count $2" >>"$RAW"
  run_starts "$prefix"
  for n in $SLOPE_NS; do
    echo "bench: $prefix, list, N = $n" >&2
    with_services "$prefix.list.n$n" "$n" bench.svc. \
      measure "$prefix.list.n$n" "$LIST_RUNS" "^Found $n services" "$FLOOR_LIST" -- list
  done
  echo "bench: $prefix, call" >&2
  with_services "$prefix.call" 1 bench.call. \
    measure "$prefix.call" "$CALL_RUNS" '^Result: ' "$FLOOR_CALL" -- call bench.call.0 1 i32 5 s16 hello
}

# The host's own: the tool on sockets, and `service call` with the C++
# library linked in, in turn with the tool as built.
run_sockets() {
  FLOOR_LIST=- FLOOR_CALL=- run_tool sockets
  have bench-service-static || return 0
  with_services sockets.call_static 1 bench.call. timed "$CALL_RUNS" 3 \
    sockets.call_static.service "$BIN/service" call bench.call.0 1 i32 5 s16 hello -- \
    sockets.call_static.static "$BIN/bench-service-static" call bench.call.0 1 i32 5 s16 hello
}

run_driver() {
  echo "driver.kernel text $(uname -r)" >>"$RAW"
  if [ -z "${BINDER_DEVICE:-}" ] || [ ! -c "$BINDER_DEVICE" ]; then
    note_missing driver.list.service.wall "BINDER_DEVICE names no binder device here"
    return
  fi
  FLOOR_LIST=$BIN/bench-driver-list-floor FLOOR_CALL=$BIN/bench-driver-call-floor run_tool driver
}
