// jniRegisterNativeMethods: find the class, register the table, and on
// failure leave no Java exception pending so that the caller (often
// JNI_OnLoad, where a pending exception fails the whole load) decides.

#include <nativehelper/JNIHelp.h>

#include <log/log.h>

namespace {

const char kTag[] = "JNIHelp";

}  // namespace

extern "C" __attribute__((visibility("default")))
int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* gMethods, int numMethods) {
    jclass clazz = env->FindClass(className);
    if (clazz == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "Native registration unable to find class '%s'", className);
        return -1;
    }
    // The class reference is a local one of the caller's native frame and
    // goes with it; nothing beyond the two calls above is asked of the VM.
    if (env->RegisterNatives(clazz, gMethods, numMethods) < 0) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "RegisterNatives failed for '%s'", className);
        return -1;
    }
    return 0;
}
