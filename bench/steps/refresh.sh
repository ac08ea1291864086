# The battery refresh: the dock library's update in a real JVM on real files
# in a private mount namespace, its floor and the pure-Java refreshes, and
# the allocation and open counts (see refresh-inside.sh).

run_refresh() {
  echo "bench: battery refresh" >&2
  local lib="$LIB/libzilodec_jni.so"
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    note_missing refresh.jni "needs root and unshare for the private mount namespace"
    return
  fi
  if [ ! -f "$lib" ] || ! command -v javac >/dev/null; then
    note_missing refresh.jni "libzilodec_jni.so or javac missing"
    return
  fi
  local classes="$WORK/classes" floor_lib=""
  [ -f "$LIB/libbench_floor_jni.so" ] && floor_lib="$LIB/libbench_floor_jni.so"
  mkdir -p "$classes"
  # The dock classes and the platform's BatteryManager are the dock demo's stand-ins.
  local stand_ins="$ROOT_DIR/demo/dock/java" sources
  mapfile -t sources < <(find "$BENCH_DIR/java" "$stand_ins/stand-in" "$stand_ins/platform" -name '*.java')
  if ! javac -d "$classes" "${sources[@]}"; then
    note_missing refresh.jni "the Java benchmark did not compile"
    return
  fi
  REFRESH_BATCH=$REFRESH_BATCH JAVA_RUNS=$JAVA_RUNS JAVA_BATCH=$JAVA_BATCH unshare --mount \
    --propagation private bash "$BENCH_DIR/steps/refresh-inside.sh" \
    "$(readlink /proc/self/ns/mnt)" "$lib" "$classes" "$floor_lib" >>"$RAW" ||
    note_missing refresh.jni "the namespace run failed"
}
