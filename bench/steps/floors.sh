# Floors: a Unix-socket round trip between two processes and a first
# contact with a server (connect and one round trip), each hot and cold; the
# start of a trivial C++ program; open+read+close of small files on tmpfs.

run_floors() {
  echo "bench: floors" >&2
  "$BIN/bench-socket-round-trip" "$FLOOR_RUNS" "$RTT_BATCH" "$COLD_PAUSE_US" >>"$RAW" ||
    note_missing floor.round_trip_hot "the program failed"
  "$BIN/bench-connect-round-trip" "$FLOOR_RUNS" "$CONNECT_BATCH" "$COLD_PAUSE_US" >>"$RAW" ||
    note_missing floor.connect_hot "the program failed"
  timed floor.program_start "$START_RUNS" "$START_WARMUP" "$BIN/bench-trivial-program"
  count_syscalls floor.program_start_syscalls 1 "$BIN/bench-trivial-program"

  local dir i files=()
  dir=$(mktemp -d /dev/shm/zilodec-bench-floor.XXXXXX)
  for i in 1 2 3 4 5 6; do
    printf '1\n' >"$dir/attribute$i"
    files+=("$dir/attribute$i")
  done
  "$BIN/bench-file-reads" floor.file_read_1 "$FLOOR_RUNS" "$READ_BATCH" "${files[0]}" >>"$RAW" ||
    note_missing floor.file_read_1 "the program failed"
  "$BIN/bench-file-reads" floor.file_read_6 "$FLOOR_RUNS" "$READ_BATCH" "${files[@]}" >>"$RAW" ||
    note_missing floor.file_read_6 "the program failed"
  rm -rf "$dir"
}

# The floors of the command models once more, right before a command is
# timed: their samples join the first ones, so that the models follow the
# machine's state over the whole run rather than its state at the start.
refloor() {
  "$BIN/bench-socket-round-trip" "$REFLOOR_RUNS" "$RTT_BATCH" "$COLD_PAUSE_US" >>"$RAW" || true
  "$BIN/bench-connect-round-trip" "$REFLOOR_RUNS" "$CONNECT_BATCH" "$COLD_PAUSE_US" >>"$RAW" || true
  timed floor.program_start "$REFLOOR_START_RUNS" 5 "$BIN/bench-trivial-program"
}
