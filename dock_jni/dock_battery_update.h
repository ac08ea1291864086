// The native side of DockBatteryHandler.nativeDockBatteryUpdate.
#pragma once

#include <jni.h>

namespace zilodec {

// Refreshes the six power fields of handler from the attribute files named
// in the dock power cache. Allocates nothing; opens each file at most once.
void nativeDockBatteryUpdate(JNIEnv* env, jobject handler);

constexpr char kDockBatteryHandlerClass[] = "com/tidewerk/zilodec/DockBatteryHandler";

}  // namespace zilodec
