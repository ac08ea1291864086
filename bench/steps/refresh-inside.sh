#!/usr/bin/env bash
# The battery refresh figures, run inside a private mount namespace:
#   unshare --mount --propagation private bash refresh-inside.sh OUTER_NS ...
# A tmpfs over /sys/class/power_supply holds a full dock tree, so the library
# reads real files through the kernel with nothing in between. The mounts
# vanish with the namespace; the machine's own /sys is never written.
#
# usage: refresh-inside.sh OUTER_MOUNT_NS LIB CLASSES FLOOR_LIB, with LIB, WORK,
# REFRESH_BATCH, JAVA_RUNS and JAVA_BATCH from the environment.
# Prints the figures in the harness's line format.
set -euo pipefail
outer_ns=$1 lib=$2 classes=$3 floor_lib=$4
work=$WORK batch=$REFRESH_BATCH java_runs=$JAVA_RUNS java_batch=$JAVA_BATCH
root=/sys/class/power_supply

if [ "$(readlink /proc/self/ns/mnt)" = "$outer_ns" ]; then
  echo "refresh-inside: not in a private mount namespace; refusing to mount over $root" >&2
  exit 1
fi

java_cmd=(java -cp "$classes" RefreshBench "$lib")

# The supplies of a docked pad: the dock battery (with the dock driver's
# presence attribute), the pad's USB and mains supplies and the dock's AC.
mount -t tmpfs -o size=1m bench-power-supply "$root"
while read -r file text; do
  mkdir -p "$(dirname "$root/$file")"
  printf '%s\n' "$text" >"$root/$file"
done <<'TREE'
dock_battery/type DockBattery
dock_battery/status Charging
dock_battery/capacity 87
dock_battery/device/ec_dock ec_dock_state:1
usb/type USB
usb/online 1
mains/type Mains
mains/online 0
dock_ac/type DockAC
dock_ac/online 1
TREE
counter=$LIB/libbench_count_allocations.so
if [ -n "$floor_lib" ] && [ -f "$counter" ]; then
  # By name from its folder: the loader splits LD_PRELOAD at blanks.
  LD_PRELOAD=${counter##*/} LD_LIBRARY_PATH=$LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
    "${java_cmd[@]}" counted 1 "$batch" "$floor_lib" 2>"$work/refresh-counted.err" ||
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
