// The battery handler's preparation: the power-supply attribute files, the
// Java fields and the platform's status constants, into the dock power cache.
#pragma once

#include <jni.h>

namespace zilodec {

// Fills the dock power cache for the battery update. The power-supply
// directory is scanned once per process, by the first call, and what is
// missing reported then; the field and constant lookups are made by every
// call until they have once all succeeded. A complete cache is never
// touched again, so a later call is safe while updates read it. Returns 0
// when the cache is complete, -1 when a Java class or member is missing.
int prepareDockPowerCache(JNIEnv* env);

}  // namespace zilodec
