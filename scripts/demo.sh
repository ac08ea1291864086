#!/usr/bin/env bash
# Sets up, builds, and shows both components at work on this host: the
# service tool against a private service manager with sample services, and
# the dock library loaded by a JVM against a simulated dock.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
bash scripts/demo-service.sh
echo
bash scripts/demo-dock.sh
