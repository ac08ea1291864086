#!/usr/bin/env bash
# Runs the tests that go through the binder driver (or, with --demo, the
# service demo) against the kernel's binder driver: boots Debian's own kernel
# in qemu on this machine's own file tree, with binder devices in the guest.
#
#   bash scripts/binder-vm.sh [--demo | --bench-smoke | --then-bench-smoke] [--arch amd64|arm64]
#
# The guest's root is this machine's / over 9p, read-only; the guest has
# private /proc, /sys, /dev, /run and a writable /tmp of its own, and the
# checkout (and the build folder, when it lies elsewhere) is shared again,
# writable, at the same path, so a checkout under /tmp stays where it is.
# The initramfs holds only busybox, the kernel modules (9p over virtio and
# binder_linux) and /init: every program, library and the JVM come from the
# shared tree as they are.
#
# The guest runs the tests labelled binder-driver, the ones that go through
# the driver (the rest never touch it and run on the host), VM_JOBS at a
# time (default twice VM_CPUS), each on a binder device of its own: the
# module makes one device and its spare per job (binder, binder1, ...), as
# there is one context manager per device. amd64: CTest on the built tree,
# with CTest's resource file of those devices. arm64: the cross build's
# tests, as CTest lists them, run by the guest's busybox shell in VM_JOBS
# queues, one per device:
# the host tree's shell, CTest and everything in /bin are amd64 programs,
# so the arm64 guest keeps busybox as its root and takes only /usr (the
# target's multiarch libraries, its loader and its JVM) and the checkout from
# the share.
#
# --bench-smoke runs the benchmarks' smoke run on the driver (bench/run.sh
# --smoke --driver-only) in the guest, on the build in BUILD_DIR, which must
# have been configured with -DZILODEC_BENCH=ON (the test command's build/ is,
# as CI runs it): the guest builds nothing; its status is the script's,
# failed when a count that CI holds misses its goal. --then-bench-smoke runs
# it after the tests in the same guest, which saves a boot: the script's
# status and count are the tests', and the smoke run's status is the line
# "binder-vm: bench smoke finished with status N" of the console log.
#
# Expects a built tree in BUILD_DIR (default build/, or build-arm64/ for
# arm64); builds nothing. The kernel package is fetched with apt-get download
# and unpacked into build-vm/, never installed. Prints the guest's count,
# "N passed, N failed, N skipped", and CTest's closing line; a guest that
# does not finish within VM_TIMEOUT seconds (default 1800) is killed and
# counts as one failure. The exit status is 0 only when nothing failed.
# VM_CPUS (default 2) is the guest's processor count; VM_JOBS, its parallel
# tests; VM_CTEST_ARGS, more
# arguments for the guest's CTest (-R NAME to run a few); VM_DIR, where the
# kernel, the initramfs and the console log go (default build-vm/ARCH, which
# must lie in the checkout or the build folder: the guest writes there);
# VM_COMMAND, a shell command that the guest runs instead of the tests; the
# run then ends with its status ("binder-vm: command finished with status N").
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

mode=tests
bench_after=no
arch=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --demo) mode=demo ;;
    --bench-smoke) mode=bench ;;
    --then-bench-smoke) bench_after=yes ;;
    --arch) arch=${2:?--arch needs amd64 or arm64}; shift ;;
    *) echo "usage: bash scripts/binder-vm.sh [--demo | --bench-smoke | --then-bench-smoke] [--arch amd64|arm64]" >&2; exit 2 ;;
  esac
  shift
done

case $arch in
  amd64)
    build=${BUILD_DIR:-build}
    qemu=(qemu-system-x86_64 -machine pc -cpu max)
    console=ttyS0
    ;;
  arm64)
    build=${BUILD_DIR:-build-arm64}
    # Not -cpu max: its pointer authentication, which Debian's kernel and
    # libraries use on every call, is slow to emulate (about twice the time).
    qemu=(qemu-system-aarch64 -machine virt -cpu cortex-a72)
    console=ttyAMA0
    ;;
  *) echo "binder-vm: unknown architecture $arch" >&2; exit 2 ;;
esac
build=$(cd "$build" && pwd)
vm=$(realpath -m "${VM_DIR:-$root_dir/build-vm/$arch}")
timeout_s=${VM_TIMEOUT:-1800}
cpus=${VM_CPUS:-2}
jobs=${VM_JOBS:-$((2 * cpus))}
# One device and its spare per job: binder (the one BINDER_DEVICE names for a
# command, the demo and the benchmarks), then binder1, binder2, ...
devices=(binder)
for ((i = 1; i < jobs; i++)); do devices+=("binder$i"); done

for tool in "${qemu[0]}" busybox cpio gzip readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "binder-vm: $tool is missing (bash scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
if [ "$arch" = amd64 ] && [ "$mode" = tests ] && ! command -v ctest >/dev/null; then
  echo "binder-vm: ctest is missing (bash scripts/setup.sh installs cmake)" >&2
  exit 1
fi

# apt with a package cache of its own in the guest's folder: this system
# keeps none, so each apt-cache or apt-get would build one anew (2 s); apt
# builds it again when the package lists change.
apt_cached() {
  local tool=$1
  shift
  mkdir -p "$vm/apt"
  "$tool" -o Dir::Cache::pkgcache="$vm/apt/pkgcache.bin" \
    -o Dir::Cache::srcpkgcache="$vm/apt/srcpkgcache.bin" "$@"
}

# Debian's kernel image package for the architecture, unpacked once.
fetch_kernel() {
  local meta=linux-image-$arch
  [ "$arch" = amd64 ] || meta=$meta:$arch
  local image
  image=$(apt_cached apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
  if [ -z "$image" ]; then
    echo "binder-vm: apt-cache knows no $meta (for arm64: dpkg --add-architecture arm64 && apt-get update)" >&2
    exit 1
  fi
  image=${image%:*}
  if [ ! -f "$vm/kernel/$image.unpacked" ]; then
    rm -rf "$vm/kernel"
    mkdir -p "$vm/kernel/download"
    (cd "$vm/kernel/download" &&
      apt_cached apt-get download -qq -o APT::Sandbox::User="$(id -un)" "$image:$arch")
    dpkg-deb -x "$vm/kernel/download/$image"_*.deb "$vm/kernel/root"
    rm -rf "$vm/kernel/download"
    touch "$vm/kernel/$image.unpacked"
  fi
  local images=("$vm"/kernel/root/boot/vmlinuz-*)
  kernel=${images[0]}
  modules_dir=$(echo "$vm"/kernel/root/lib/modules/*/kernel)
}

# The guest's busybox: the host's for amd64, else the target's static one
# out of Debian's package.
fetch_busybox() {
  if [ "$arch" = amd64 ]; then
    busybox=/usr/bin/busybox
    return
  fi
  busybox=$vm/busybox/root/bin/busybox
  [ -x "$busybox" ] && return
  rm -rf "$vm/busybox"
  mkdir -p "$vm/busybox/download"
  (cd "$vm/busybox/download" &&
    apt_cached apt-get download -qq -o APT::Sandbox::User="$(id -un)" "busybox-static:$arch")
  dpkg-deb -x "$vm/busybox/download"/busybox-static_*.deb "$vm/busybox/root"
}

# The package has no modules.dep (depmod makes it at install time), so each
# module's dependencies come from its own .modinfo section. Prints the
# modules that the named ones need, each after its dependencies.
declare -A module_seen=()
module_order() {
  local name file deps dep
  for name in "$@"; do
    [ -n "${module_seen[$name]:-}" ] && continue
    module_seen[$name]=1
    file=$(find "$modules_dir" -name "$name.ko" -print -quit)
    if [ -z "$file" ]; then
      # Built into the kernel: nothing to load.
      grep -q "/$name.ko\$" "$modules_dir/../modules.builtin" && continue
      echo "binder-vm: the kernel package has no module $name" >&2
      exit 1
    fi
    deps=$(readelf -p .modinfo "$file" | sed -n 's/.*depends=//p' | tr ',' ' ')
    for dep in $deps; do module_order "$dep"; done
    echo "$file"
  done
}

# The shares: the host's / read-only, the checkout writable (CTest and the
# tests write into the build tree) at its own path, and the build folder
# when it is not inside the checkout.
shares=("$root_dir")
case $build/ in
  "$root_dir"/*) ;;
  *) shares+=("$build") ;;
esac

# A word for the guest's shells (busybox sh, bash), whatever it holds: the
# paths written into its scripts may have blanks or quotes.
quote() {
  local closed="'\\''"
  printf "'%s'" "${1//\'/$closed}"
}

build_initramfs() {
  local tree=$vm/initramfs
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,dev,proc,sys,modules,newroot}
  cp "$busybox" "$tree/bin/busybox"
  # 9p over virtio PCI (qemu's -virtfs), the console's virtio if modular,
  # and the binder driver.
  local file
  module_order 9p 9pnet_virtio virtio_pci binder_linux >"$vm/modules.txt"
  while read -r file; do
    cp "$file" "$tree/modules/"
  done <"$vm/modules.txt"
  write_init "$tree/init"
  chmod 0755 "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$vm/initramfs.cpio.gz"
}

# The guest's /init: loads the modules, mounts the shared tree with private
# /proc, /sys, /dev, /run and /tmp, runs the stage in it, powers off.
write_init() {
  {
    cat <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo 1 > /proc/sys/kernel/printk
fail() {
  echo "binder-vm: \$1"
  echo "0 passed, 1 failed, 0 skipped"
  poweroff -f
}
EOF
    local file name args
    while read -r file; do
      name=$(basename "$file")
      args=
      # Each device with a spare for the test of another user's manager,
      # which the driver ties to its first manager's user.
      [ "$name" = binder_linux.ko ] && args="devices=$(device_list)"
      echo "insmod /modules/$name $args || fail 'module $name did not load'"
    done <"$vm/modules.txt"
    cat <<EOF
# Every user may open the devices: the manager and the services tell users apart.
chmod 0666 /dev/binder*
ip link set lo up
new=/newroot
EOF
    if [ "$arch" = amd64 ]; then
      cat <<EOF
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro hostroot \$new ||
  fail 'the host tree did not mount'
EOF
    else
      # The target's programs are not on the host tree: busybox stays the
      # root, and /usr (the target's libraries, loader and JVM) comes from
      # the host. /lib is usr-merged there, so the loader's path resolves.
      cat <<EOF
mkdir -p /host \$new
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro hostroot /host ||
  fail 'the host tree did not mount'
mount -t tmpfs -o mode=0755 root \$new
mkdir -p \$new/bin \$new/usr \$new/etc \$new/proc \$new/sys \$new/dev \$new/run \$new/tmp
cp /bin/busybox \$new/bin/busybox
chroot \$new /bin/busybox --install -s /bin
ln -s usr/lib \$new/lib
mount --bind /host/usr \$new/usr
# The users, the loader's cache and the JVM's configuration.
mount --bind /host/etc \$new/etc
EOF
    fi
    cat <<EOF
mount -t proc proc \$new/proc
mount -t sysfs sys \$new/sys
mount -t devtmpfs dev \$new/dev
# What udev would make: bash's process substitution needs /dev/fd.
ln -sf /proc/self/fd \$new/dev/fd
ln -sf /proc/self/fd/0 \$new/dev/stdin
ln -sf /proc/self/fd/1 \$new/dev/stdout
ln -sf /proc/self/fd/2 \$new/dev/stderr
mkdir -p \$new/dev/pts \$new/dev/shm
mount -t devpts devpts \$new/dev/pts
mount -t tmpfs -o mode=1777 shm \$new/dev/shm
mount -t tmpfs -o mode=0755 run \$new/run
mount -t tmpfs -o mode=1777 tmp \$new/tmp
EOF
    [ "$arch" = amd64 ] || emulator_stand_in
    local i=0 dir
    for dir in "${shares[@]}"; do
      echo "dir=$(quote "$dir")"
      echo 'mkdir -p "$new$dir" 2>/dev/null'
      echo "mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose share$i \"\$new\$dir\" || fail \"the share of \$dir did not mount\""
      i=$((i + 1))
    done
    echo "mkdir -p \$new/run/binder-vm"
    echo "cat >\$new/run/binder-vm/stage.sh <<'STAGE'"
    guest_stage
    echo "STAGE"
    echo "echo"
    echo "echo \"binder-vm: guest up, Linux \$(uname -r), \$(nproc) processors, booted in \$(cut -d' ' -f1 /proc/uptime) s\""
    if [ "$arch" = amd64 ]; then
      echo "chroot \$new /bin/bash /run/binder-vm/stage.sh"
    else
      echo "chroot \$new /bin/sh /run/binder-vm/stage.sh"
    fi
    echo "echo \"binder-vm: guest done after \$(cut -d' ' -f1 /proc/uptime) s\""
    echo "poweroff -f"
  } >"$1"
}

# A cross build's tests start the programs they drive through qemu-user;
# the guest runs them natively, so the emulator's path gets a script that
# takes the emulator's -E settings, drops its other options and starts the
# program with the argv[0] it was given.
emulator_stand_in() {
  cat <<EOF
mkdir -p \$new/run/binder-vm
cat >\$new/run/binder-vm/qemu-aarch64 <<'STANDIN'
#!/bin/sh
name=
while [ \$# -gt 0 ]; do
  case \$1 in
    -0) name=\$2; shift 2 ;;
    -E) export "\$2"; shift 2 ;;
    -L|-U|-cpu) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
program=\$1
shift
exec -a "\${name:-\$program}" "\$program" "\$@"
STANDIN
chmod 0755 \$new/run/binder-vm/qemu-aarch64
mount --bind \$new/run/binder-vm/qemu-aarch64 "\$new"$(quote "$emulator")
EOF
}

# The stage as the guest runs it in the shared tree.
guest_stage() {
  cat <<EOF
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/run/binder-vm TMPDIR=/tmp LANG=C.UTF-8
export BINDER_DEVICE=/dev/binder ZILODEC_SPARE_BINDER_DEVICE=/dev/binder-spare
# Every wait of the tests is longer: the processors may be emulated, on a
# shared machine.
export ZILODEC_TEST_DEADLINE=60
${ASAN_OPTIONS:+export ASAN_OPTIONS=$(quote "$ASAN_OPTIONS")}
${UBSAN_OPTIONS:+export UBSAN_OPTIONS=$(quote "$UBSAN_OPTIONS")}
echo "binder-vm: binder_linux loaded, \$(ls -l /dev/binder)"
cd $(quote "$root_dir")
EOF
  if [ "$mode" = demo ]; then
    cat <<EOF
BUILD_DIR=$(quote "$build") bash scripts/demo-service.sh
echo "binder-vm: demo finished with status \$?"
EOF
  elif [ "$mode" = bench ]; then
    guest_bench
  elif [ -n "${VM_COMMAND:-}" ]; then
    # By hand: one command in the guest instead of the tests.
    printf '%s\n' "$VM_COMMAND"
    echo 'echo "binder-vm: command finished with status $?"'
  elif [ "$arch" = amd64 ]; then
    guest_ctest
    [ "$bench_after" = no ] || guest_bench
  else
    guest_list
  fi
}

# The benchmarks' smoke run on the driver.
guest_bench() {
  cat <<EOF
BENCH_BUILD_DIR=$(quote "$build") bash bench/run.sh --smoke --driver-only
echo "binder-vm: bench smoke finished with status \$?"
EOF
}

# VM_CTEST_ARGS split into words, each quoted for the guest's shell.
ctest_args() {
  local words word
  read -r -a words <<<"${VM_CTEST_ARGS:-}"
  for word in "${words[@]}"; do printf '%s ' "$(quote "$word")"; done
}

# The module's devices parameter: every device and its spare.
device_list() {
  local device list=
  for device in "${devices[@]}"; do list+="${list:+,}$device,$device-spare"; done
  echo "$list"
}

# CTest's resource file: one "binder" resource per device, which
# the tests take as BINDER_DEVICE (tests/common/binder_device_group.cpp).
write_resources() {
  local ids
  ids=$(printf '{"id": "%s", "slots": 1}, ' "${devices[@]}" | sed 's/, $//')
  echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"binder\": [$ids]}]}" >"$1"
}

# What the guest leaves out: the tests without the label, which never touch
# the driver and have run on the host.
print_left_out() {
  local all driver
  all=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
  driver=$(ctest --test-dir "$build" -N -L binder-driver | sed -n 's/^Total Tests: //p')
  echo "binder-vm: $driver tests labelled binder-driver, $jobs at a time, each on a device of its own;" \
    "left out, the $((all - driver)) others: they never touch the driver (the socket-only ones" \
    "need the socket backend) and run on the host"
}

# amd64: CTest over the tests labelled binder-driver, in parallel on the
# devices of the resource file.
guest_ctest() {
  cat <<EOF
# Through a pipe: on the console CTest would colour its closing line.
ctest --test-dir $(quote "$build") --output-on-failure -L binder-driver -j$jobs \\
  --resource-spec-file $(quote "$vm/resources.json") --output-junit $(quote "$vm/junit.xml") $(ctest_args) 2>&1 | cat
echo "binder-vm: ctest finished with status \${PIPESTATUS[0]}"
EOF
}

# arm64: the tests of the cross build labelled binder-driver as CTest lists
# them here, as lines of name, folder and command.
list_cross_tests() {
  ctest --test-dir "$build" --show-only=json-v1 -L binder-driver >"$vm/tests.json"
  echo "binder-vm: left out, programs of this machine that an arm64 guest cannot run (if any):"
  cmake -DJSON="$vm/tests.json" -DEMULATOR="$emulator" -DOUT="$vm/tests.txt" \
    -P scripts/binder-vm-list.cmake 2>&1
}

# arm64: the listed tests in one queue per device, each in its own working
# folder; a queue takes the next test no other has taken (mkdir is atomic),
# so a long test holds up only its own queue. A gtest skip counts as skipped.
guest_list() {
  cat <<EOF
list=$(quote "$vm/tests.txt")
total=\$(grep -c . "\$list")
claims=/tmp/claims
mkdir -p \$claims
queue() {
  device=\$1 counts=\$2
  passed=0 failed=0 skipped=0 n=0
  export BINDER_DEVICE=/dev/\$device ZILODEC_SPARE_BINDER_DEVICE=/dev/\$device-spare
  while IFS='	' read -r name dir command; do
    n=\$((n + 1))
    mkdir \$claims/\$n 2>/dev/null || continue
    log=/tmp/test-\$device.log
    if [ "\$command" = disabled ]; then
      skipped=\$((skipped + 1))
      echo "\$n/\$total Test: \$name (Disabled)"
      continue
    fi
    ( cd "\$dir" && eval "exec \$command" ) >\$log 2>&1 </dev/null
    status=\$?
    if [ \$status -ne 0 ]; then
      why="status \$status"
      [ \$status -eq 124 ] && why="timed out"
      { cat \$log; echo "\$n/\$total Test: \$name ***Failed (\$why)"; } | cat
      failed=\$((failed + 1))
    elif grep -q '^\[  SKIPPED \]' \$log; then
      skipped=\$((skipped + 1))
      echo "\$n/\$total Test: \$name (Skipped)"
    else
      passed=\$((passed + 1))
      echo "\$n/\$total Test: \$name Passed"
    fi
  done <"\$list"
  echo "\$passed \$failed \$skipped" >\$counts
}
EOF
  local device
  for device in "${devices[@]}"; do
    echo "queue $device /tmp/counts-$device &"
  done
  cat <<EOF
wait
passed=0 failed=0 skipped=0
for counts in /tmp/counts-*; do
  read -r p f s <\$counts
  passed=\$((passed + p)) failed=\$((failed + f)) skipped=\$((skipped + s))
done
[ \$((passed + failed + skipped)) -eq "\$total" ] || failed=\$((failed + 1))
echo "\$passed passed, \$failed failed, \$skipped skipped"
share=0
[ "\$total" -gt 0 ] && share=\$(( ((passed + skipped) * 200 + total) / (2 * total) ))
[ "\$failed" -gt 0 ] && [ "\$share" -gt 99 ] && share=99
echo "\$share% tests passed, \$failed tests failed out of \$total"
EOF
}

# All of it in one function, read whole before it runs: a script edited
# while a guest runs does not change under it.
main() {
mkdir -p "$vm"
fetch_kernel
fetch_busybox
[ "$arch" = amd64 ] || emulator=$(sed -n 's/^ZILODEC_QEMU:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$mode" = tests ] && [ -z "${VM_COMMAND:-}" ]; then
  print_left_out
  if [ "$arch" = amd64 ]; then write_resources "$vm/resources.json"; else list_cross_tests; fi
fi
build_initramfs

log=$vm/console.log
rm -f "$vm/junit.xml"
# Emulated by default: the times in the README are TCG's, which any
# machine has. VM_ACCEL=kvm where the host's KVM serves guests.
accel=(-accel "${VM_ACCEL:-tcg}")
[ "$arch" = arm64 ] && accel=(-accel tcg,thread=multi)
# multidevs=remap: the host tree spans file systems whose inode numbers
# collide (/proc and /sys are both 1), which 9p would take for one file.
virtfs=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap")
i=0
for dir in "${shares[@]}"; do
  virtfs+=(-virtfs "local,path=$dir,mount_tag=share$i,security_model=none,multidevs=remap")
  i=$((i + 1))
done
status=0
start=$(date +%s)
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" "${accel[@]}" -m 2048 -smp "$cpus" \
  -nographic -no-reboot -kernel "$kernel" -initrd "$vm/initramfs.cpio.gz" "${virtfs[@]}" \
  -nic none -append "console=$console panic=-1 loglevel=1 rdinit=/init" </dev/null 2>&1 |
  sed -u 's/\r//g' | tee "$log" | sed -n '/binder-vm: guest up/,$p' || status=$?
echo "binder-vm: the guest ran $(($(date +%s) - start)) s (${accel[*]})"

if [ "$mode" = demo ]; then
  grep -q '^binder-vm: demo finished with status 0$' "$log"
  return
fi
if [ "$mode" = bench ]; then
  grep -q '^binder-vm: bench smoke finished with status 0$' "$log"
  return
fi
if [ -n "${VM_COMMAND:-}" ]; then
  grep -q '^binder-vm: command finished with status 0$' "$log"
  return
fi
# The count: from CTest's JUnit report where there is one, else the guest's
# own line.
line=
if [ -f "$vm/junit.xml" ]; then
  junit() { tr '\n' ' ' <"$vm/junit.xml" | grep -o '<testsuite [^>]*>' | head -1 | sed -nE "s/.*[[:space:]]$1=\"([0-9]+)\".*/\1/p"; }
  total=$(junit tests) bad=$(junit failures) skip=$(($(junit skipped) + $(junit disabled)))
  line="$((total - bad - skip)) passed, $bad failed, $skip skipped"
  grep -q '^binder-vm: ctest finished with status 0$' "$log" || [ "$bad" -gt 0 ] ||
    line="$((total - skip)) passed, 1 failed, $skip skipped"
else
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -1 || true)
fi
if [ -z "$line" ]; then
  echo "binder-vm: the guest gave no closing line (qemu status $status; killed after ${timeout_s} s?)" >&2
  line="0 passed, 1 failed, 0 skipped"
fi
echo "binder-vm ($arch, $(basename "$build")): $line"
[[ $line =~ ^[0-9]+\ passed,\ 0\ failed ]]
}
# Exit on the same line: bash must read nothing more of this file after it.
main "$@"; exit
