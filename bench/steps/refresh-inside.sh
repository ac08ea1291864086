#!/usr/bin/env bash
# The battery refresh figures, run inside a private mount namespace:
#   unshare --mount --propagation private bash refresh-inside.sh OUTER_NS ...
# A tmpfs over /sys/class/power_supply holds a full dock tree, so the library
# reads real files through the kernel with nothing in between. The mounts
# vanish with the namespace; the machine's own /sys is never written.
#
# usage: refresh-inside.sh OUTER_MOUNT_NS BIN LIB CLASSES WORK RUNS BATCH JAVA_RUNS JAVA_BATCH FLOOR_LIB
# Prints the figures in the harness's line format.
set -euo pipefail
outer_ns=$1 bin=$2 lib=$3 classes=$4 work=$5 runs=$6 batch=$7 java_runs=$8 java_batch=$9 floor_lib=${10}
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

six_files=(
  "$root/dock_battery/capacity" "$root/dock_battery/status" "$root/dock_battery/device/ec_dock"
  "$root/usb/online" "$root/mains/online" "$root/dock_ac/online"
)
java_cmd=(java -cp "$classes" RefreshBench "$lib")

dock_tree
if [ -x "$bin/bench-refresh-counts" ]; then
  "$bin/bench-refresh-counts" "$lib" "$runs" "$batch" "${six_files[@]}" 2>"$work/refresh-counts.err" ||
    { echo "refresh.native_no_jvm missing the fake-VM run failed"; tail -3 "$work/refresh-counts.err" >&2; }
fi
# The JVM runs in three parts with the C floor before, between and after
# them; the samples of each side are pooled, so that a drift of the machine
# during the run weighs on both sides alike.
part_runs=$(( (java_runs + 2) / 3 ))
floor_runs=$(( (runs + 3) / 4 ))
for part in 1 2 3; do
  "$bin/bench-file-reads" refresh.c_floor "$floor_runs" "$batch" "${six_files[@]}"
  "${java_cmd[@]}" full "$part_runs" "$java_batch" ${floor_lib:+"$floor_lib"} 2>>"$work/refresh-jvm.err" ||
    { echo "refresh.jni missing the JVM run failed"; tail -5 "$work/refresh-jvm.err" >&2; }
done
"$bin/bench-file-reads" refresh.c_floor "$floor_runs" "$batch" "${six_files[@]}"
if command -v strace >/dev/null; then
  strace -f -qq -e trace=open,openat -o "$work/refresh.strace" "${java_cmd[@]}" traced 1 "$batch" \
    2>"$work/refresh-strace.err" >/dev/null &&
    python3 "$(dirname "$0")/../report.py" strace-opens "$work/refresh.strace" "$batch" ||
    echo "refresh.opens_jvm missing the traced JVM run failed"
fi
umount "$root"

# Nothing to find: an empty power-supply folder, so every path is absent.
mount -t tmpfs -o size=1m bench-power-supply "$root"
"${java_cmd[@]}" empty "$java_runs" "$java_batch" 2>"$work/refresh-empty.err" ||
  { echo "refresh.jni_nothing_found missing the JVM run failed"; tail -5 "$work/refresh-empty.err" >&2; }
umount "$root"
