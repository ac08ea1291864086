// Test-only native side of probe.ControllerBinder: calls the library's
// registrations the way a host component would, through the exported
// functions.
#include <jni.h>

#include "zilodec_jni.h"

// The JVM looks JNI_OnLoad up through this library's handle, which also
// searches its dependencies; without an entry of its own it would run
// libzilodec_jni's load a second time.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM*, void*) {
    return JNI_VERSION_1_4;
}

extern "C" JNIEXPORT jint JNICALL Java_probe_ControllerBinder_registerDockEmbeddedController(
    JNIEnv* env, jclass) {
    return zilodec::register_zilodec_DockEmbeddedController(env);
}

extern "C" JNIEXPORT jint JNICALL Java_probe_ControllerBinder_registerDockBatteryHandler(
    JNIEnv* env, jclass) {
    return zilodec::register_zilodec_DockBatteryHandler(env);
}
