# service list and service call on the kernel's binder driver: meant to run
# where BINDER_DEVICE names a binder device (a guest; bench/run.sh
# --driver-only), with the built tree at the path it was built at. The same
# figures as on sockets, under keys that start with "driver.": the tool in
# turn with its floor program (bench-driver-list-floor) at each N of
# $DRIVER_NS, one serving process each, and at the two N of the slope the
# system calls and heap allocations of one run of each; service call; and
# the start of a trivial program there, for scale.

run_driver() {
  echo "bench: the binder driver, BINDER_DEVICE=${BINDER_DEVICE:-}" >&2
  set -- $SLOPE_NS
  echo "driver.slope_from count $1" >>"$RAW"
  echo "driver.slope_to count $2" >>"$RAW"
  echo "driver.kernel text $(uname -r)" >>"$RAW"
  if [ -z "${BINDER_DEVICE:-}" ] || [ ! -c "$BINDER_DEVICE" ]; then
    note_missing driver.list.service.n$2.wall "BINDER_DEVICE names no binder device here"
    return
  fi
  if ! have service servicemanager fixture-service bench-driver-list-floor bench-run-command; then
    note_missing driver.list.service.n$2.wall "service, servicemanager, fixture-service or the floor program not built"
    return
  fi
  timed driver.floor.program_start "$START_RUNS" "$START_WARMUP" "$BIN/bench-trivial-program"
  count_syscalls driver.floor.program_start_syscalls 1 "$BIN/bench-trivial-program"

  local n sm
  for n in $DRIVER_NS; do
    echo "bench: driver, list, N = $n" >&2
    # A manager of its own for every N: the last N's names are gone at once.
    start_manager "driver$n" || { note_missing "driver.list.service.n$n.wall" "no service manager"; continue; }
    sm=$sm_pid
    if start_fixture "driver$n" "$n" bench.svc.; then
      measure_list driver.list "$n" "$BIN/bench-driver-list-floor"
      stop_bg "$fixture_pid"
    else
      note_missing "driver.list.service.n$n.wall" "fixture-service did not register the services"
    fi
    stop_bg "$sm"
  done

  echo "bench: driver, call" >&2
  if start_manager drivercall; then
    sm=$sm_pid
    if start_fixture drivercall 1 bench.call.; then
      local command=("$BIN/service" call bench.call.0 1 i32 5 s16 hello)
      if "${command[@]}" | grep -q '^Result: '; then
        timed driver.call.service "$CALL_RUNS" "$CALL_WARMUP" "${command[@]}"
        count_syscalls driver.call.syscalls 1 "${command[@]}"
        count_allocations driver.call.allocations "${command[@]}"
      else
        note_missing driver.call.service.wall "service call printed no Result line"
      fi
      stop_bg "$fixture_pid"
    else
      note_missing driver.call.service.wall "fixture-service did not register the service"
    fi
    stop_bg "$sm"
  else
    note_missing driver.call.service.wall "no service manager"
  fi
  unset SERVICEMANAGER_SOCKET
}
