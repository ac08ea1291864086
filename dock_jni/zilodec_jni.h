// The exported entry points of libzilodec_jni, besides JNI_OnLoad: the
// registration functions that bind native methods to the dock classes, and
// the three controls that those methods reach.
#pragma once

#include <jni.h>

#define ZILODEC_EXPORT __attribute__((visibility("default")))

namespace zilodec {

ZILODEC_EXPORT int register_zilodec_KeyHandler(JNIEnv* env);
ZILODEC_EXPORT int register_zilodec_DockEmbeddedController(JNIEnv* env);
ZILODEC_EXPORT int register_zilodec_DockBatteryHandler(JNIEnv* env);

ZILODEC_EXPORT jboolean zilodec_KeyHandler_nativeToggleTouchpad(JNIEnv* env, jclass clazz,
                                                                jboolean on);
ZILODEC_EXPORT jboolean zilodec_DockEmbeddedController_nativeWriteECWakeUp(JNIEnv* env,
                                                                           jclass clazz,
                                                                           jboolean on);
ZILODEC_EXPORT jint zilodec_DockEmbeddedController_nativeReadECWakeUp(JNIEnv* env,
                                                                      jclass clazz);

}  // namespace zilodec
