#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need,
# only those that are missing. Extra package names may be given as arguments;
# --cross ARCH (armhf, arm64) adds what a cross build for ARCH and its tests
# under qemu-user need. As root it runs apt-get itself; as another user it
# asks sudo, and only for what must change.
set -euo pipefail

cross=()
while [ "${1:-}" = --cross ]; do
  case "${2:-}" in
    armhf|arm64) cross+=("$2") ;;
    *) echo "setup: --cross takes armhf or arm64" >&2; exit 10 ;;
  esac
  shift 2
done

packages=(
  g++ cmake make ninja-build pkg-config  # the toolchain, with gcc's sanitizer runtimes
  libgtest-dev libgmock-dev      # GoogleTest, for the unit and end-to-end tests
  default-jdk-headless           # jni.h, javac and the JVM that loads the library
  umockdev libumockdev-dev       # a fake sysfs and device nodes beneath the library's fixed paths
  binutils                       # nm and c++filt, for the check of the dock library's exports
  clang libclang-rt-dev          # libFuzzer and clang's sanitizer runtimes for the fuzz targets
  qemu-system-x86 busybox-static cpio  # the guest that runs the tests on the kernel's binder driver
)
packages+=("$@")

# Runs a command as root: itself when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: needs root for: $*; run it as root (there is no sudo here)" >&2
    exit 1
  fi
}

triplet() { case "$1" in armhf) echo arm-linux-gnueabihf ;; arm64) echo aarch64-linux-gnu ;; esac; }

# The target's libraries come from Debian multiarch; they run under qemu-user
# with the host's root as the guest's.
for arch in "${cross[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    as_root dpkg --add-architecture "$arch"
  fi
  packages+=("g++-$(triplet "$arch")" qemu-user
             "libgtest-dev:$arch" "libgmock-dev:$arch"
             "libstdc++6:$arch" "libumockdev0:$arch" "libglib2.0-dev:$arch"
             "openjdk-17-jre-headless:$arch")
  # The guest that runs the tests on the target's kernel (scripts/binder-vm.sh --arch arm64).
  if [ "$arch" = arm64 ]; then packages+=(qemu-system-arm); fi
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi

# umockdev's preload library of the target. Debian's umockdev package (tools
# and preload) installs for one architecture at a time and the host's has that
# place, so the target's library is taken out of its package into the target's
# local library folder, where the guest's loader finds it.
for arch in "${cross[@]}"; do
  dir=/usr/local/lib/$(triplet "$arch")
  [ -e "$dir/libumockdev-preload.so.0" ] && continue
  echo "setup: placing umockdev's preload library for $arch in $dir" >&2
  work=$(mktemp -d)
  chmod 755 "$work"
  (cd "$work" && apt-get download -qq -o APT::Sandbox::User="$(id -un)" "umockdev:$arch" && dpkg-deb -x umockdev_*.deb root)
  as_root install -d "$dir"
  as_root install -m 644 "$work/root/usr/lib/$(triplet "$arch")/libumockdev-preload.so.0.0.0" \
    "$dir/libumockdev-preload.so.0"
  rm -rf "$work"
done
