// Native side of demo.DockDemo.bindDockEmbeddedController.
#include <jni.h>

#include "zilodec_jni.h"

// The JVM looks JNI_OnLoad up through this library's handle, which also
// searches its dependencies: this one keeps libzilodec_jni's from running
// a second time.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM*, void*) {
    return JNI_VERSION_1_4;
}

extern "C" JNIEXPORT jint JNICALL Java_demo_DockDemo_bindDockEmbeddedController(JNIEnv* env,
                                                                                jclass) {
    return zilodec::register_zilodec_DockEmbeddedController(env);
}
