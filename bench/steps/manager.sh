# The host stand-in's service manager under load: closed-loop lookups per
# second with 1 client up to several per core, to find its peak; then open
# loop, lookups on a fixed schedule, unloaded (one client, one lookup a
# millisecond) and at fractions of that peak; at 75 % of it, in turn with
# the same load on the floor server (bench-floor-manager: one epoll loop
# answering the same lookup frames); and listServices of a large registry.

# median KEY: the median of a figure already in the raw file.
median() {
  python3 - "$RAW" "$1" <<'PY'
import os, sys
sys.path.insert(0, os.environ["BENCH_DIR"])
import stats
f = stats.read_raw(sys.argv[1]).get(sys.argv[2])
print("%.0f" % f.median if f is not None and f.ok else "")
PY
}

# load_in_turn_with_floor CLIENTS RATE TAG: open-loop runs at RATE on the
# manager (manager.open.TAG) and on the floor server (manager.open.floor_TAG),
# one run each in turn, with the same clients and names.
load_in_turn_with_floor() {
  local clients=$1 rate=$2 tag=$3 floor r
  if ! have bench-floor-manager; then
    note_missing "manager.open.floor_$tag.p99" "bench-floor-manager not built"
  else
    start_bg floor-manager "$BIN/bench-floor-manager" "$WORK/floor-manager.sock" bench.load. "$LOAD_NAMES"
    floor=$bg_pid
    wait_ready floor-manager "$floor" || { note_missing "manager.open.floor_$tag.p99" "no floor server"; floor=; }
  fi
  for ((r = 0; r < LOAD_RUNS; r++)); do
    "$BIN/bench-manager-load" open bench.load. "$LOAD_NAMES" "$clients" "$rate" 1 "$LOAD_MS" "$tag" >>"$RAW" ||
      note_missing "manager.open.$tag.p99" "the load program failed"
    if [ -n "${floor:-}" ]; then
      SERVICEMANAGER_SOCKET=$WORK/floor-manager.sock \
        "$BIN/bench-manager-load" open bench.load. "$LOAD_NAMES" "$clients" "$rate" 1 "$LOAD_MS" "floor_$tag" >>"$RAW" ||
        note_missing "manager.open.floor_$tag.p99" "the load program failed on the floor server"
    fi
  done
  [ -z "${floor:-}" ] || stop_bg "$floor"
}

run_manager() {
  echo "bench: service manager" >&2
  if ! have servicemanager fixture-service bench-manager-load bench-manager-list; then
    note_missing manager.closed.rate.c1 "servicemanager, fixture-service or the load programs not built"
    return
  fi
  start_manager load || { note_missing manager.closed.rate.c1 "no service manager"; return; }
  local sm=$sm_pid clients
  if start_fixture load "$LOAD_NAMES" bench.load.; then
    local peak=0 peak_clients=1 rate
    for clients in $LOAD_CLIENTS; do
      if "$BIN/bench-manager-load" closed bench.load. "$LOAD_NAMES" "$clients" "$LOAD_RUNS" "$LOAD_MS" >>"$RAW"; then
        rate=$(median "manager.closed.rate.c$clients")
        if [ -n "$rate" ] && [ "$rate" -gt "$peak" ]; then peak=$rate peak_clients=$clients; fi
      else
        note_missing "manager.closed.rate.c$clients" "the load program failed"
      fi
    done
    echo "manager.peak_clients count $peak_clients" >>"$RAW"
    "$BIN/bench-manager-load" open bench.load. "$LOAD_NAMES" 1 1000 "$LOAD_RUNS" "$LOAD_MS" unloaded >>"$RAW" ||
      note_missing manager.open.unloaded.p50 "the load program failed"
    if [ "$peak" -gt 0 ]; then
      local percent
      for percent in $OPEN_PERCENTS; do
        if [ "$percent" -eq 75 ]; then
          load_in_turn_with_floor "$peak_clients" $((peak * percent / 100)) "at$percent"
          continue
        fi
        "$BIN/bench-manager-load" open bench.load. "$LOAD_NAMES" "$peak_clients" \
          $((peak * percent / 100)) "$LOAD_RUNS" "$LOAD_MS" "at$percent" >>"$RAW" ||
          note_missing "manager.open.at$percent.p99" "the load program failed"
      done
    fi
    "$BIN/bench-manager-list" "$LIST_SERVICES_RUNS" "$LOAD_NAMES" >>"$RAW" ||
      note_missing "manager.list_services.$LOAD_NAMES" "the list program failed"
    stop_bg "$fixture_pid"
  else
    note_missing manager.closed.rate.c1 "fixture-service did not register the services"
  fi
  stop_bg "$sm"
  unset SERVICEMANAGER_SOCKET
}
