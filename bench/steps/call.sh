# service call one-shot, next to dbus-send --print-reply and busctl call of
# one method with the same arguments on a private D-Bus. Output into a pipe.

run_call() {
  echo "bench: call" >&2
  refloor
  if have service servicemanager fixture-service && start_manager call; then
    local sm=$sm_pid
    if start_fixture call 1 bench.call.; then
      local command=("$BIN/service" call bench.call.0 1 i32 5 s16 hello)
      if "${command[@]}" | grep -q '^Result: '; then
        timed call.service "$CALL_RUNS" "$CALL_WARMUP" "${command[@]}"
        count_syscalls call.syscalls 1 "${command[@]}"
      else
        note_missing call.service.wall "service call printed no Result line"
      fi
      stop_bg "$fixture_pid"
    else
      note_missing call.service.wall "fixture-service did not register the service"
    fi
    stop_bg "$sm"
    unset SERVICEMANAGER_SOCKET
  else
    note_missing call.service.wall "service, servicemanager or fixture-service missing"
  fi

  if have bench-dbus-name-owner && start_bus call; then
    local bus=$bus_pid
    if start_names call 1 org.tidewerk.bench.call; then
      local dest=org.tidewerk.bench.call0 path=/org/tidewerk/Bench
      timed call.dbus_send "$CALL_RUNS" "$CALL_WARMUP" \
        dbus-send --bus="$BUS_ADDRESS" --print-reply --dest=$dest $path org.tidewerk.Bench.Echo int32:5 string:hello
      timed call.busctl "$CALL_RUNS" "$CALL_WARMUP" \
        busctl --address="$BUS_ADDRESS" call $dest $path org.tidewerk.Bench Echo is 5 hello
      stop_bg "$names_pid"
    fi
    stop_bg "$bus"
  else
    note_missing call.dbus_send.wall "no private D-Bus"
  fi
}
