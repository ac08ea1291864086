# The tool's runs on either backend, under keys that start with the backend's
# name ("sockets." on the host, "driver." in a guest): the starts of trivial
# programs, `service list` at the two N of the slope ($SLOPE_NS), one serving
# process each, and `service call`; each in turn with its floor program where
# the backend has one (FLOOR_LIST, FLOOR_CALL), and the system calls and heap
# allocations of one run of each.

CALL_ARGS=(call bench.call.0 1 i32 5 s16 hello)

# measure PREFIX RUNS PATTERN FLOOR -- ARGS...: `service ARGS` and, when FLOOR
# is not "-", the floor program (given the arguments of a call), once their
# outputs are the same and hold a line matching PATTERN: runs of the two in
# turn (PREFIX.service, PREFIX.floor), and the counts of one run of each.
measure() {
  local prefix=$1 runs=$2 pattern=$3 floor=$4; shift 5
  local tool=("$BIN/service" "$@") floor_cmd=("$floor")
  [ "$1" = call ] && floor_cmd+=("${@:2}")
  "${tool[@]}" >"$WORK/$prefix-tool.out" || true
  if ! grep -q "$pattern" "$WORK/$prefix-tool.out"; then
    note_missing "$prefix.service.wall" "service $1 printed no line matching $pattern"
    return
  fi
  local groups=("$prefix.service" "${tool[@]}")
  if [ "$floor" = - ]; then
    :
  elif "${floor_cmd[@]}" >"$WORK/$prefix-floor.out" && cmp -s "$WORK/$prefix-tool.out" "$WORK/$prefix-floor.out"; then
    groups+=(-- "$prefix.floor" "${floor_cmd[@]}")
    count "$prefix.floor" "${floor_cmd[@]}"
  else
    note_missing "$prefix.floor.wall" "the floor program's output differs from the tool's"
  fi
  timed "$runs" 3 "${groups[@]}"
  count "$prefix.service" "${tool[@]}"
}

run_tool() {
  local b=$1 n
  echo "bench: $b" >&2
  if ! have service servicemanager fixture-service bench-run-command bench-start-c; then
    note_missing "$b.list.service.wall" "service, servicemanager, fixture-service or the harness not built"
    return
  fi
  set -- $SLOPE_NS
  printf '%s.slope_from count %s\n%s.slope_to count %s\n' "$b" "$1" "$b" "$2" >>"$RAW"
  timed "$START_RUNS" "$START_WARMUP" "$b.start.c" "$BIN/bench-start-c" -- \
    "$b.start.cxx" "$BIN/bench-start-cxx" -- "$b.start.cxx_static" "$BIN/bench-start-cxx-static"
  for n in $SLOPE_NS; do
    echo "bench: $b, list, N = $n" >&2
    with_services "$b.list.n$n" "$n" bench.svc. \
      measure "$b.list.n$n" "$LIST_RUNS" "^Found $n services" "$FLOOR_LIST" -- list
  done
  echo "bench: $b, call" >&2
  with_services "$b.call" 1 bench.call. measure "$b.call" "$CALL_RUNS" '^Result: ' "$FLOOR_CALL" -- "${CALL_ARGS[@]}"
}

# The host's own: the tool on sockets, and `service call` with the C++
# library linked in, in turn with the tool as built.
run_sockets() {
  FLOOR_LIST=- FLOOR_CALL=- run_tool sockets
  have bench-service-static || return 0
  with_services sockets.call_static 1 bench.call. timed "$CALL_RUNS" 3 \
    sockets.call_static.service "$BIN/service" "${CALL_ARGS[@]}" -- \
    sockets.call_static.static "$BIN/bench-service-static" "${CALL_ARGS[@]}"
}

run_driver() {
  echo "driver.kernel text $(uname -r)" >>"$RAW"
  if [ -z "${BINDER_DEVICE:-}" ] || [ ! -c "$BINDER_DEVICE" ]; then
    note_missing driver.list.service.wall "BINDER_DEVICE names no binder device here"
    return
  fi
  FLOOR_LIST=$BIN/bench-driver-list-floor FLOOR_CALL=$BIN/bench-driver-call-floor run_tool driver
}
