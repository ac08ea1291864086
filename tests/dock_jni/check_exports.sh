#!/usr/bin/env bash
# Fails unless the dynamic symbols that the library defines are exactly its
# load entry and its six zilodec functions.
set -euo pipefail
lib=$1
actual=$(nm -D --defined-only --format=just-symbols "$lib" | sort)
expected=$(sort <<'SYMBOLS'
JNI_OnLoad
_ZN7zilodec27register_zilodec_KeyHandlerEP7JNIEnv_
_ZN7zilodec35register_zilodec_DockBatteryHandlerEP7JNIEnv_
_ZN7zilodec39register_zilodec_DockEmbeddedControllerEP7JNIEnv_
_ZN7zilodec39zilodec_KeyHandler_nativeToggleTouchpadEP7JNIEnv_P7_jclassh
_ZN7zilodec49zilodec_DockEmbeddedController_nativeReadECWakeUpEP7JNIEnv_P7_jclass
_ZN7zilodec50zilodec_DockEmbeddedController_nativeWriteECWakeUpEP7JNIEnv_P7_jclassh
SYMBOLS
)
if [ "$actual" != "$expected" ]; then
  echo "exports of $lib differ:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "exports of $(basename "$lib"): $(echo "$actual" | wc -l) as expected"
echo "$actual" | c++filt
