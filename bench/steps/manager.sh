# The service manager under load: lookups per second and their latency with
# several numbers of concurrent clients, and listServices of a large registry.

run_manager() {
  echo "bench: service manager" >&2
  if ! have servicemanager fixture-service bench-manager-load bench-manager-list; then
    note_missing manager.lookup_rate.c1 "servicemanager, fixture-service or the load programs not built"
    return
  fi
  start_manager load || { note_missing manager.lookup_rate.c1 "no service manager"; return; }
  local sm=$sm_pid clients
  if start_fixture load "$LOAD_NAMES" bench.load.; then
    for clients in $LOAD_CLIENTS; do
      "$BIN/bench-manager-load" bench.load. "$LOAD_NAMES" "$clients" "$LOAD_RUNS" "$LOAD_MS" >>"$RAW" ||
        note_missing "manager.lookup_rate.c$clients" "the load program failed"
    done
    "$BIN/bench-manager-list" "$LIST_SERVICES_RUNS" "$LOAD_NAMES" >>"$RAW" ||
      note_missing "manager.list_services.$LOAD_NAMES" "the list program failed"
    stop_bg "$fixture_pid"
  else
    note_missing manager.lookup_rate.c1 "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}
