# service list with N registered services of one serving process, in turn
# with its floor program on the same manager and services, and, on a
# private D-Bus with N well-known names, the sd-bus Introspect loop and
# busctl list. Every command's output goes into a pipe.

list_service_side() {
  local n=$1
  if ! have service servicemanager fixture-service bench-list-floor; then
    note_missing "list.service.n$n.wall" "service, servicemanager, fixture-service or bench-list-floor not built"
    return
  fi
  start_manager "list$n" || { note_missing "list.service.n$n.wall" "no service manager"; return; }
  local sm=$sm_pid
  if start_fixture "list$n" "$n" bench.svc.; then
    measure_list list "$n" "$BIN/bench-list-floor"
    stop_bg "$fixture_pid"
  else
    note_missing "list.service.n$n.wall" "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}

# measure_list PREFIX N FLOOR...: service list and its floor program FLOOR
# against the manager and N services just started, once their outputs are
# the same N + 1 lines: runs of the two in turn (PREFIX.service.nN and
# PREFIX.floor.nN), and at the two N of the slope ($SLOPE_NS) the system
# calls and heap allocations of one run of each (PREFIX.syscalls.nN,
# PREFIX.floor_syscalls.nN, PREFIX.allocations.nN, PREFIX.floor_allocations.nN).
measure_list() {
  local prefix=$1 n=$2; shift 2
  local lines
  lines=$("$BIN/service" list | tee "$WORK/$prefix-tool.out" | wc -l) || true
  if [ "$lines" -ne $((n + 1)) ]; then
    note_missing "$prefix.service.n$n.wall" "service list printed $lines lines, not $((n + 1))"
    return
  fi
  "$@" >"$WORK/$prefix-floor.out" || true
  if ! cmp -s "$WORK/$prefix-tool.out" "$WORK/$prefix-floor.out"; then
    note_missing "$prefix.floor.n$n.wall" "the floor program's output differs from service list's"
    timed "$prefix.service.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" "$BIN/service" list
  else
    timed_in_turn "$(list_runs "$n")" "$(list_warmup "$n")" \
      "$prefix.service.n$n" "$BIN/service" list -- "$prefix.floor.n$n" "$@"
  fi
  if [[ " $SLOPE_NS " == *" $n "* ]]; then
    count_syscalls "$prefix.syscalls.n$n" 1 "$BIN/service" list
    count_syscalls "$prefix.floor_syscalls.n$n" 1 "$@"
    count_allocations "$prefix.allocations.n$n" "$BIN/service" list
    count_allocations "$prefix.floor_allocations.n$n" "$@"
  fi
}

list_dbus_side() {
  local n=$1
  if ! have bench-dbus-name-owner bench-dbus-introspect-all; then
    note_missing "list.sdbus_introspect.n$n.wall" "sd-bus programs not built (libsystemd-dev missing)"
    return
  fi
  start_bus "list$n" || { note_missing "list.sdbus_introspect.n$n.wall" "no dbus-daemon"; return; }
  local bus=$bus_pid
  if start_names "list$n" "$n" org.tidewerk.bench.s; then
    timed "list.sdbus_introspect.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" \
      "$BIN/bench-dbus-introspect-all" "$BUS_ADDRESS" org.tidewerk.bench.s
    # busctl list asks for every owner's credentials: seconds at N = 10000.
    if [ "$n" -le 1000 ]; then
      timed "list.busctl.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" \
        busctl --address="$BUS_ADDRESS" --no-pager --no-legend list
    fi
    if [ "$n" -eq "$SYSCALL_N" ]; then
      count_syscalls list.busctl_syscalls "$n" busctl --address="$BUS_ADDRESS" --no-pager --no-legend list
    fi
    stop_bg "$names_pid"
  else
    note_missing "list.sdbus_introspect.n$n.wall" "the names could not be owned"
  fi
  stop_bg "$bus"
}

# Fewer runs for the large registries: each run of them lasts a second.
list_runs() { if [ "$1" -ge 10000 ]; then echo "$LIST_RUNS_LARGE"; else echo "$LIST_RUNS"; fi; }
list_warmup() { if [ "$1" -ge 10000 ]; then echo 1; else echo 3; fi; }

run_list() {
  local n
  set -- $SLOPE_NS
  echo "list.slope_from count $1" >>"$RAW"
  echo "list.slope_to count $2" >>"$RAW"
  for n in $LIST_NS; do
    echo "bench: list, N = $n" >&2
    refloor
    list_service_side "$n"
    list_dbus_side "$n"
  done
}
