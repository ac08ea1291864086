#!/usr/bin/env bash
# Sets up, builds, and shows both components at work on this host: the
# service tool against a private service manager with sample services, and
# the dock library loaded by a JVM against a simulated dock.
# With --binder, the service demo runs instead on the kernel's binder driver,
# in a guest booted from Debian's kernel (scripts/binder-vm.sh --demo).
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  "") binder=0 ;;
  --binder) binder=1 ;;
  *) echo "usage: bash scripts/demo.sh [--binder]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
if [ "$binder" -eq 1 ]; then
  bash scripts/binder-vm.sh --demo
  exit
fi
bash scripts/demo-service.sh
echo
bash scripts/demo-dock.sh
