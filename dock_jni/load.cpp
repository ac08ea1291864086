// The load entry and the two method tables of the controls.

#include <jni.h>

#include <log/log.h>
#include <nativehelper/JNIHelp.h>

#include "zilodec_jni.h"

namespace zilodec {

namespace {

constexpr char kKeyHandlerClass[] = "com/tidewerk/zilodec/KeyHandler";
constexpr char kDockEmbeddedControllerClass[] = "com/tidewerk/zilodec/DockEmbeddedController";

// --- Native method tables -------------------------------------------------

const JNINativeMethod kKeyHandlerMethods[] = {
    {const_cast<char*>("nativeToggleTouchpad"), const_cast<char*>("(Z)Z"),
     reinterpret_cast<void*>(zilodec_KeyHandler_nativeToggleTouchpad)},
};

// Read before write.
const JNINativeMethod kDockEmbeddedControllerMethods[] = {
    {const_cast<char*>("nativeReadECWakeUp"), const_cast<char*>("()I"),
     reinterpret_cast<void*>(zilodec_DockEmbeddedController_nativeReadECWakeUp)},
    {const_cast<char*>("nativeWriteECWakeUp"), const_cast<char*>("(Z)Z"),
     reinterpret_cast<void*>(zilodec_DockEmbeddedController_nativeWriteECWakeUp)},
};

template <int N>
constexpr int countOf(const JNINativeMethod (&)[N]) {
    return N;
}

}  // namespace

// --- Registration ---------------------------------------------------------

int register_zilodec_KeyHandler(JNIEnv* env) {
    return jniRegisterNativeMethods(env, kKeyHandlerClass, kKeyHandlerMethods,
                                    countOf(kKeyHandlerMethods));
}

// Not called at load: another native component of the host process binds
// the wake-up methods when it wants them.
int register_zilodec_DockEmbeddedController(JNIEnv* env) {
    return jniRegisterNativeMethods(env, kDockEmbeddedControllerClass,
                                    kDockEmbeddedControllerMethods,
                                    countOf(kDockEmbeddedControllerMethods));
}

}  // namespace zilodec

// --- Load entry -----------------------------------------------------------

// Registration failures are logged where they happen; the library loads
// all the same.
jint JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "GetEnv failed!");
        return -1;
    }
    zilodec::register_zilodec_KeyHandler(env);
    zilodec::register_zilodec_DockBatteryHandler(env);
    return JNI_VERSION_1_4;
}
