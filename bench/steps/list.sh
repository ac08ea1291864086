# service list with N registered services, next to busctl list and an sd-bus
# introspection loop over N well-known names on a private D-Bus.

list_service_side() {
  local n=$1
  if ! have service servicemanager fixture-service; then
    note_missing "list.service.n$n" "service, servicemanager or fixture-service not built"
    return
  fi
  start_manager "list$n" || { note_missing "list.service.n$n" "no service manager"; return; }
  local sm=$sm_pid
  if start_fixture "list$n" "$n" bench.svc.; then
    local lines
    lines=$("$BIN/service" list | wc -l)
    if [ "$lines" -ne $((n + 1)) ]; then
      note_missing "list.service.n$n" "service list printed $lines lines, not $((n + 1))"
    else
      hf "list.service.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" "$BIN/service list"
      if [ "$n" -eq "$SYSCALL_N" ]; then count_syscalls list.syscalls_per_service "$n" "$BIN/service" list; fi
    fi
    stop_bg "$fixture_pid"
  else
    note_missing "list.service.n$n" "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}

list_dbus_side() {
  local n=$1
  if ! have bench-dbus-name-owner bench-dbus-introspect-all; then
    note_missing "list.busctl.n$n" "sd-bus programs not built (libsystemd-dev missing)"
    return
  fi
  start_bus "list$n" || { note_missing "list.busctl.n$n" "no dbus-daemon"; return; }
  local bus=$bus_pid
  if start_names "list$n" "$n" org.tidewerk.bench.s; then
    hf "list.busctl.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" \
      "busctl --address=$BUS_ADDRESS --no-pager --no-legend list"
    if [ "$n" -eq "$SYSCALL_N" ]; then
      count_syscalls list.busctl_syscalls_per_name "$n" busctl --address="$BUS_ADDRESS" --no-pager --no-legend list
    fi
    hf "list.sdbus_introspect.n$n" "$(list_runs "$n")" "$(list_warmup "$n")" \
      "$BIN/bench-dbus-introspect-all $BUS_ADDRESS org.tidewerk.bench.s"
    stop_bg "$names_pid"
  else
    note_missing "list.busctl.n$n" "the names could not be owned"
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
