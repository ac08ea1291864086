#!/usr/bin/env bash
# Shows libzilodec_jni at work: a JVM loads build/lib/libzilodec_jni.so over
# a simulated dock (an umockdev testbed with the dock's power supplies and
# its two devices), refreshes the dock battery, switches the touchpad and
# reads and writes the controller's wake-up setting. Expects a built tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
java=${JAVA_HOME:+$JAVA_HOME/bin/}java

# Any build with the dock library gives these, with or without the tests.
for file in lib/libzilodec_jni.so bin/dock-simulator demo/dock/libdock_demo_binder.so \
            dock-classes/demo/demo/DockDemo.class; do
  [ -e "$build/$file" ] || {
    echo "demo-dock: $build/$file is missing; build first: bash scripts/build.sh (with the dock library, ZILODEC_DOCK=ON, the default)" >&2
    exit 1
  }
done
classes=$build/dock-classes/demo:$build/dock-classes/stand-in:$build/dock-classes/platform

echo "== libzilodec_jni in a JVM, over a simulated dock"
echo "   dock: DockBattery (charging, 87%, attached, wake-up on), USB off, Mains and DockAC on,"
echo "   /dev/ziloec and /dev/zilodec answering 0. Lines like \"D/Tag: text\" are the library's log."
umockdev-wrapper "$build/bin/dock-simulator" -- \
  "$java" -Xcheck:jni -cp "$classes" demo.DockDemo \
  "$build/lib/libzilodec_jni.so" "$build/demo/dock/libdock_demo_binder.so" 2>&1
