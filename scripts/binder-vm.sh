#!/usr/bin/env bash
# Runs the end-to-end tests (or, with --demo, the service demo) against the
# kernel's binder driver: boots Debian's own kernel in qemu with a busybox
# initramfs that holds the binder_linux module, the built programs and tests
# and the libraries they load, with BINDER_DEVICE=/dev/binder in the guest.
#
#   bash scripts/binder-vm.sh [--demo] [--arch amd64|arm64]
#
# Expects a built tree in BUILD_DIR (default build/, or build-arm64/ for
# arm64); builds nothing. The kernel package is fetched with apt-get download
# and unpacked into build-vm/, never installed. The guest prints the tests'
# counts, "N passed, N failed, N skipped" (printed here too), and CTest's
# closing line, "P% tests passed, N tests failed out of N"; a
# guest that does not finish within VM_TIMEOUT seconds (default 600) is killed
# and counts as one failure. The exit status is 0 only when nothing failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

mode=tests
arch=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --demo) mode=demo ;;
    --arch) arch=${2:?--arch needs amd64 or arm64}; shift ;;
    *) echo "usage: bash scripts/binder-vm.sh [--demo] [--arch amd64|arm64]" >&2; exit 2 ;;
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
vm=$root_dir/build-vm/$arch
timeout_s=${VM_TIMEOUT:-600}

for tool in "${qemu[0]}" busybox cpio gzip; do
  if ! command -v "$tool" >/dev/null; then
    echo "binder-vm: $tool is missing (bash scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

# Debian's kernel image package for the architecture, unpacked once.
fetch_kernel() {
  local meta=linux-image-$arch
  [ "$arch" = amd64 ] || meta=$meta:$arch
  local image
  image=$(apt-cache depends "$meta" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
  if [ -z "$image" ]; then
    echo "binder-vm: apt-cache knows no $meta (for arm64: dpkg --add-architecture arm64 && apt-get update)" >&2
    exit 1
  fi
  image=${image%:*}
  if [ ! -f "$vm/kernel/$image.unpacked" ]; then
    rm -rf "$vm/kernel"
    mkdir -p "$vm/kernel"
    mkdir -p "$vm/kernel/download"
    (cd "$vm/kernel/download" &&
      apt-get download -qq -o APT::Sandbox::User="$(id -un)" "$image:$arch")
    dpkg-deb -x "$vm/kernel/download/$image"_*.deb "$vm/kernel/root"
    rm -rf "$vm/kernel/download"
    touch "$vm/kernel/$image.unpacked"
  fi
  local images=("$vm"/kernel/root/boot/vmlinuz-*)
  kernel=${images[0]}
  module=$(find "$vm/kernel/root/lib/modules" -name 'binder_linux.ko*' | head -1)
  if [ -z "$module" ]; then
    echo "binder-vm: $image has no binder_linux module" >&2
    exit 1
  fi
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
    apt-get download -qq -o APT::Sandbox::User="$(id -un)" "busybox-static:$arch")
  dpkg-deb -x "$vm/busybox/download"/busybox-static_*.deb "$vm/busybox/root"
}

# Copies a program and every shared library it loads (ldd) into the tree,
# each at its own path.
add_program() {
  local file=$1 tree=$2
  mkdir -p "$tree$(dirname "$file")"
  cp -L "$file" "$tree$file"
  [ "$arch" = amd64 ] || return 0
  local lib
  for lib in $(ldd "$file" 2>/dev/null | grep -oE '/[^ ]+' || true); do
    if [ ! -e "$tree$lib" ]; then
      mkdir -p "$tree$(dirname "$lib")"
      cp -L "$lib" "$tree$lib"
    fi
  done
}

# For a cross build: its programs' libraries from the architecture's
# multiarch folder, with the loader.
add_cross_libraries() {
  local tree=$1 triple=aarch64-linux-gnu
  local dir
  for dir in /lib/$triple /usr/lib/$triple; do
    [ -d "$dir" ] || continue
    mkdir -p "$tree$dir"
    cp -a "$dir"/ld-linux-aarch64.so.* "$dir"/libc.so.* "$dir"/libm.so.* \
      "$dir"/libstdc++.so.* "$dir"/libgcc_s.so.* "$tree$dir/" 2>/dev/null || true
  done
  mkdir -p "$tree/lib"
  [ -e "$tree/lib/ld-linux-aarch64.so.1" ] || ln -s "/lib/$triple/ld-linux-aarch64.so.1" "$tree/lib/ld-linux-aarch64.so.1"
}

# A cross build's tests start the programs they drive through qemu-user; the
# guest runs them natively, so the emulator's path holds a script that drops
# the emulator's options and starts the program with the argv[0] it was given.
add_emulator_stand_in() {
  local tree=$1
  mkdir -p "$tree/usr/bin"
  cat >"$tree/usr/bin/qemu-aarch64" <<'EOS'
#!/bin/sh
name=
while [ $# -gt 0 ]; do
  case $1 in
    -0) name=$2; shift 2 ;;
    -L|-E|-U|-cpu) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
program=$1
shift
exec -a "${name:-$program}" "$program" "$@"
EOS
  chmod 0755 "$tree/usr/bin/qemu-aarch64"
}

build_initramfs() {
  local tree=$vm/initramfs
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,sbin,dev,proc,sys,tmp,etc,root}
  chmod 1777 "$tree/tmp"
  cp "$busybox" "$tree/bin/busybox"
  cp "$module" "$tree/binder_linux.ko"
  local program
  for program in service servicemanager fixture-service platform_ipc_test service_e2e_test; do
    add_program "$build/bin/$program" "$tree"
  done
  if [ "$mode" = demo ]; then
    add_program "$(command -v bash)" "$tree"
    mkdir -p "$tree$root_dir/scripts"
    cp scripts/demo-service.sh "$tree$root_dir/scripts/"
  fi
  [ "$arch" = amd64 ] || add_cross_libraries "$tree"
  [ "$arch" = amd64 ] || add_emulator_stand_in "$tree"
  echo "root:x:0:0:root:/root:/bin/sh" >"$tree/etc/passwd"
  echo "root:x:0:" >"$tree/etc/group"
  write_init "$tree/init"
  chmod 0755 "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$vm/initramfs.cpio.gz"
}

# The guest's /init: mounts, loads the driver, runs the stage, powers off.
write_init() {
  cat >"$1" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# No tmpfs over /tmp: the initramfs is writable already, and a checkout
# under /tmp has its programs there.
echo 1 > /proc/sys/kernel/printk
export PATH=/bin:/usr/bin:/sbin HOME=/root TMPDIR=/tmp
export BINDER_DEVICE=/dev/binder
# Emulated processors on a shared machine: every wait of the tests is longer.
export ZILODEC_TEST_DEADLINE=60
${ASAN_OPTIONS:+export ASAN_OPTIONS=$ASAN_OPTIONS}
${UBSAN_OPTIONS:+export UBSAN_OPTIONS=$UBSAN_OPTIONS}
cd /
echo
echo "binder-vm: guest up, Linux \$(uname -r), \$(nproc) processors"
# A second device for the test of another user's manager, which the driver
# ties to its first manager's user.
if ! insmod /binder_linux.ko devices=binder,binder-spare; then
  echo "binder-vm: the binder module did not load"
  echo "0 passed, 1 failed, 0 skipped"
  poweroff -f
fi
# Every user may open it: the manager and the services tell users apart.
chmod 0666 /dev/binder /dev/binder-spare
export ZILODEC_SPARE_BINDER_DEVICE=/dev/binder-spare
echo "binder-vm: binder_linux loaded, \$(ls -l /dev/binder)"
bin=$build/bin
EOF
  if [ "$mode" = demo ]; then
    cat >>"$1" <<EOF
cd $root_dir
BUILD_DIR=$build bash scripts/demo-service.sh
echo "binder-vm: demo finished with status \$?"
poweroff -f
EOF
    return
  fi
  cat >>"$1" <<'EOF'
passed=0
failed=0
skipped=0
# Runs one test binary with a filter and adds up its summary lines.
run() {
  local name=$1 filter=$2
  echo "=== $name --gtest_filter=$filter"
  "$bin/$name" --gtest_filter="$filter" >/tmp/log 2>&1
  local status=$?
  cat /tmp/log
  local p f s
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' /tmp/log | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' /tmp/log | tail -1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' /tmp/log | tail -1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
  if [ "$status" -ne 0 ] && [ -z "$f" ]; then failed=$((failed + 1)); fi
}
EOF
  cat >>"$1" <<EOF
$(guest_stage)
echo "\$passed passed, \$failed failed, \$skipped skipped"
# And as CTest closes a run: skipped tests count as passed, and any failure
# keeps the share under 100%.
total=\$((passed + failed + skipped))
share=0
[ "\$total" -gt 0 ] && share=\$(( ((passed + skipped) * 200 + total) / (2 * total) ))
[ "\$failed" -gt 0 ] && [ "\$share" -gt 99 ] && share=99
echo "\$share% tests passed, \$failed tests failed out of \$total"
poweroff -f
EOF
}

# What runs in the guest, one test binary at a time: one context manager per
# device, so the end-to-end tests (each with a manager of its own) take turns.
guest_stage() {
  echo "echo 'binder-vm: left out: Platform.BadClientsEndOnlyTheirOwnConnection (raw bytes on the manager socket) and PlatformStaleSocket.* (a stale socket file): the kernel backend has no socket'"
  echo "run platform_ipc_test '-Platform.BadClientsEndOnlyTheirOwnConnection:PlatformStaleSocket.*'"
  echo "run service_e2e_test '*'"
}

fetch_kernel
fetch_busybox
build_initramfs

log=$vm/console.log
case $arch in
  amd64) accel=(-accel tcg) ;;
  arm64) accel=(-accel tcg,thread=multi) ;;
esac
status=0
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" "${accel[@]}" -m 1024 -smp 2 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$vm/initramfs.cpio.gz" \
  -nic none -append "console=$console panic=-1 loglevel=1 rdinit=/init" </dev/null 2>&1 |
  tr -d '\r' | tee "$log" | sed -n '/binder-vm: guest up/,$p' || status=$?

if [ "$mode" = demo ]; then
  grep -q '^binder-vm: demo finished with status 0$' "$log"
  exit
fi
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -1 || true)
if [ -z "$line" ]; then
  echo "binder-vm: the guest gave no closing line (qemu status $status; killed after ${timeout_s} s?)" >&2
  line="0 passed, 1 failed, 0 skipped"
fi
echo "binder-vm ($arch, $(basename "$build")): $line"
[[ $line =~ ^[0-9]+\ passed,\ 0\ failed ]]
