#!/usr/bin/env bash
# The battery refresh figures, run inside a private mount namespace:
#   unshare --mount --propagation private bash refresh-inside.sh OUTER_NS ...
# A tmpfs over /sys/class/power_supply holds a full dock tree, so the library
# reads real files through the kernel with nothing in between. The mounts
# vanish with the namespace; the machine's own /sys is never written.
#
# usage: refresh-inside.sh OUTER_MOUNT_NS BIN LIB CLASSES WORK BATCH JAVA_RUNS JAVA_BATCH FLOOR_LIB
# Prints the figures in the harness's line format.
set -euo pipefail
outer_ns=$1 bin=$2 lib=$3 classes=$4 work=$5 batch=$6 java_runs=$7 java_batch=$8 floor_lib=$9
root=/sys/class/power_supply

if [ "$(readlink /proc/self/ns/mnt)" = "$outer_ns" ]; then
  echo "refresh-inside: not in a private mount namespace; refusing to mount over $root" >&2
  exit 1
fi

# write FILE TEXT: one attribute file, its text ended by a line feed.
write() {
  mkdir -p "$(dirname "$root/$1")"
  printf '%s\n' "$2" >"$root/$1"
}

# The supplies of a docked pad: the dock battery (with the dock driver's
# presence attribute), the pad's USB and mains supplies and the dock's AC.
dock_tree() {
  mount -t tmpfs -o size=1m bench-power-supply "$root"
  write dock_battery/type DockBattery
  write dock_battery/status Charging
  write dock_battery/capacity 87
  write dock_battery/device/ec_dock "ec_dock_state:1"
  write usb/type USB
  write usb/online 1
  write mains/type Mains
  write mains/online 0
  write dock_ac/type DockAC
  write dock_ac/online 1
}

java_cmd=(java -cp "$classes" RefreshBench "$lib")

dock_tree
counter=$bin/../lib/libbench_count_allocations.so
if [ -n "$floor_lib" ] && [ -f "$counter" ]; then
  LD_PRELOAD=$counter "${java_cmd[@]}" counted 1 "$batch" "$floor_lib" 2>"$work/refresh-counted.err" ||
    echo "refresh.allocations missing the counted JVM run failed"
fi
"${java_cmd[@]}" full "$java_runs" "$java_batch" ${floor_lib:+"$floor_lib"} 2>"$work/refresh-jvm.err" ||
  { echo "refresh.jni missing the JVM run failed"; tail -5 "$work/refresh-jvm.err" >&2; }
if command -v strace >/dev/null; then
  strace -f -qq -e trace=open,openat -o "$work/refresh.strace" "${java_cmd[@]}" traced 1 "$batch" \
    2>"$work/refresh-strace.err" >/dev/null &&
    awk -v batch="$batch" '
      /refresh-bench-begin/ { inside = 1; next }
      /refresh-bench-end/ { exit }
      inside && /open(at)?\(.*"\/sys\/class\/power_supply/ { opens++ }
      END { printf "refresh.opens_jvm count %.3f\n", opens / batch }' "$work/refresh.strace" ||
    echo "refresh.opens_jvm missing the traced JVM run failed"
fi
umount "$root"
