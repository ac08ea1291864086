#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests need,
# only those that are missing. Extra package names may be given as arguments.
set -euo pipefail

packages=(
  g++ cmake make pkg-config      # the toolchain
  libgtest-dev libgmock-dev      # GoogleTest, for the unit and end-to-end tests
  openjdk-17-jdk-headless        # jni.h, javac and the JVM that loads the library
  umockdev libumockdev-dev       # a fake sysfs and device nodes beneath the library's fixed paths
  binutils                       # nm and c++filt, for the check of the dock library's exports
  clang libclang-rt-14-dev       # libFuzzer and the sanitizer runtimes for the fuzz targets
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
