# service list with N registered services, next to its floor program on the
# same manager and services, and, on a private D-Bus with N well-known
# names, the sd-bus Introspect loop and busctl list. Every command's output
# goes into a pipe.

list_service_side() {
  local n=$1
  if ! have service servicemanager fixture-service; then
    note_missing "list.service.n$n.wall" "service, servicemanager or fixture-service not built"
    return
  fi
  start_manager "list$n" || { note_missing "list.service.n$n.wall" "no service manager"; return; }
  local sm=$sm_pid
  if start_fixture "list$n" "$n" bench.svc.; then
    local lines
    lines=$("$BIN/service" list | wc -l)
    if [ "$lines" -ne $((n + 1)) ]; then
      note_missing "list.service.n$n.wall" "service list printed $lines lines, not $((n + 1))"
    else
      timed "list.service.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" "$BIN/service" list
      if [ "$n" -eq "$SYSCALL_N" ]; then count_syscalls list.syscalls "$n" "$BIN/service" list; fi
    fi
    list_floor_side "$n"
    stop_bg "$fixture_pid"
  else
    note_missing "list.service.n$n.wall" "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}

# How the tool's platform connects to the serving process: once, or once
# for every descriptor query. Told by counting the tool's connects at the
# first N; the floor program then connects the same way.
floor_connections=""
decide_floor_connections() {
  local n=$1 connects
  [ -z "$floor_connections" ] || return 0
  floor_connections=per-process
  if command -v strace >/dev/null; then
    strace -f -c -e trace=connect -o "$WORK/connects.strace" "$BIN/service" list >/dev/null 2>&1 || true
    connects=$(awk '$NF == "connect" { print $4 }' "$WORK/connects.strace")
    [ "${connects:-0}" -ge "$n" ] && floor_connections=per-lookup
  fi
  echo "list.floor_connects_per_lookup count $([ $floor_connections = per-lookup ] && echo 1 || echo 0)" >>"$RAW"
}

# The floor program, against the manager and services just listed.
list_floor_side() {
  local n=$1 lines mode
  have bench-list-floor || { note_missing "list.floor.n$n.wall" "bench-list-floor not built"; return; }
  decide_floor_connections "$n"
  mode=$floor_connections
  lines=$("$BIN/bench-list-floor" "$mode" | wc -l) || true
  if [ "$lines" -ne $((n + 1)) ]; then
    note_missing "list.floor.n$n.wall" "the floor program printed $lines lines, not $((n + 1))"
    return
  fi
  timed "list.floor.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" "$BIN/bench-list-floor" "$mode"
  if [ "$n" -eq "$SYSCALL_N" ]; then count_syscalls list.floor_syscalls "$n" "$BIN/bench-list-floor" "$mode"; fi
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
  for n in $LIST_NS; do
    echo "bench: list, N = $n" >&2
    refloor
    list_service_side "$n"
    list_dbus_side "$n"
  done
}
