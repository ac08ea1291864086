// jniRegisterNativeMethods: on failure no Java exception is left pending, so
// that the caller (often JNI_OnLoad, where a pending exception fails the
// whole load) decides. The class reference is a local one of the caller's
// native frame and goes with it.
#include <nativehelper/JNIHelp.h>

#include <log/log.h>

extern "C" __attribute__((visibility("default")))
int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* gMethods, int numMethods) {
    jclass clazz = env->FindClass(className);
    if (clazz == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, "JNIHelp",
                            "Native registration unable to find class '%s'", className);
        return -1;
    }
    if (env->RegisterNatives(clazz, gMethods, numMethods) < 0) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, "JNIHelp", "RegisterNatives failed for '%s'",
                            className);
        return -1;
    }
    return 0;
}
