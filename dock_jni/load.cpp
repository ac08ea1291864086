// The load entry and the library's native-method registration: one method
// table per Java class, the one table that pairs each class with its
// methods, and the registration functions over it.

#include <jni.h>

#include <log/log.h>
#include <nativehelper/JNIHelp.h>

#include "dock_battery_update.h"
#include "power_supply_discovery.h"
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

const JNINativeMethod kDockBatteryHandlerMethods[] = {
    {const_cast<char*>("nativeDockBatteryUpdate"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(nativeDockBatteryUpdate)},
};

template <int N>
constexpr int countOf(const JNINativeMethod (&)[N]) {
    return N;
}

// --- Classes and their methods --------------------------------------------

enum DockClass { kKeyHandler, kDockEmbeddedController, kDockBatteryHandler, kDockClassCount };

struct ClassMethods {
    const char* className;
    const JNINativeMethod* methods;
    int count;
};

const ClassMethods kClassMethods[kDockClassCount] = {
    {kKeyHandlerClass, kKeyHandlerMethods, countOf(kKeyHandlerMethods)},
    {kDockEmbeddedControllerClass, kDockEmbeddedControllerMethods,
     countOf(kDockEmbeddedControllerMethods)},
    {kDockBatteryHandlerClass, kDockBatteryHandlerMethods, countOf(kDockBatteryHandlerMethods)},
};

int registerMethods(JNIEnv* env, DockClass dockClass) {
    const ClassMethods& entry = kClassMethods[dockClass];
    return jniRegisterNativeMethods(env, entry.className, entry.methods, entry.count);
}

}  // namespace

// --- Registration ---------------------------------------------------------

int register_zilodec_KeyHandler(JNIEnv* env) {
    return registerMethods(env, kKeyHandler);
}

// Not called at load: another native component of the host process binds
// the wake-up methods when it wants them.
int register_zilodec_DockEmbeddedController(JNIEnv* env) {
    return registerMethods(env, kDockEmbeddedController);
}

// The update is bound last, so that it never runs on an incomplete cache.
// A later call finds the cache complete and only binds the update again.
int register_zilodec_DockBatteryHandler(JNIEnv* env) {
    if (prepareDockPowerCache(env) != 0) return -1;
    return registerMethods(env, kDockBatteryHandler);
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
