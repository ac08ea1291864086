// Helpers around the Java Native Interface.
#pragma once

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// Finds className and registers numMethods entries of gMethods on it.
// Returns 0 on success and -1 on failure, after clearing the pending Java
// exception and logging one error line.
int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* gMethods, int numMethods);

#ifdef __cplusplus
}
#endif
