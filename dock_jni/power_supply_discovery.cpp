// register_zilodec_DockBatteryHandler: find the power-supply attribute files
// once, report what is missing, look up the Java fields and the platform's
// status constants, and last bind the update, so that the update can never
// run on an incomplete cache.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <log/log.h>
#include <nativehelper/JNIHelp.h>

#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "log_tags.h"
#include "sysfs_reader.h"
#include "zilodec_jni.h"

namespace zilodec {

namespace {

constexpr char kPowerSupplyDir[] = "/sys/class/power_supply";
constexpr char kBatteryManagerClass[] = "android/os/BatteryManager";
constexpr int kPathSize = 4096;
constexpr int kTypeLimit = 20;

// The order of the "not found" report: dock AC before mains.
const DockPowerSlot kMissingReportOrder[kDockPowerSlotCount] = {
    kDockBatteryStatus, kDockBatteryCapacity, kDockBatteryPresent,
    kPadUsbOnline,      kDockAcOnline,        kAcOnline,
};

void logError(const char* fmt, const char* text) {
    __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, fmt, text);
}

bool isDotOrDotDot(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// A later supply of the same type replaces the slot; the earlier copy is
// freed so that it does not leak.
void storePath(DockPowerSlot slot, const char* path) {
    char* copy = strdup(path);
    free(dockPowerPaths[slot]);
    dockPowerPaths[slot] = copy;
}

// Fills every slot whose attribute belongs to the supply's type and is
// readable now.
void takeSupplyAttributes(const char* entryName, const char* type, char* path) {
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        const DockPowerAttribute& attribute = kDockPowerAttributes[slot];
        if (strcmp(type, attribute.supplyType) != 0) continue;
        snprintf(path, kPathSize, attribute.pathFormat, kPowerSupplyDir, entryName);
        if (access(path, R_OK) == 0) storePath(static_cast<DockPowerSlot>(slot), path);
    }
}

void examineSupply(const char* entryName, char* path) {
    char type[kTypeLimit + 1];
    snprintf(path, kPathSize, "%s/%s/type", kPowerSupplyDir, entryName);
    if (readSysfsValue(path, type, kTypeLimit) <= 0) return;
    takeSupplyAttributes(entryName, type, path);
}

void discoverPowerSupplies() {
    DIR* dir = opendir(kPowerSupplyDir);
    if (dir == nullptr) {
        logError("Could not open %s\n", kPowerSupplyDir);
        return;
    }
    char path[kPathSize];
    while (dirent* entry = readdir(dir)) {
        if (isDotOrDotDot(entry->d_name)) continue;
        examineSupply(entry->d_name, path);
    }
    closedir(dir);
}

void reportMissingPaths() {
    for (DockPowerSlot slot : kMissingReportOrder) {
        if (dockPowerPaths[slot] == nullptr) {
            logError("%s not found", kDockPowerAttributes[slot].pathName);
        }
    }
}

// A failed lookup leaves a Java exception pending, which would fail the
// whole load if JNI_OnLoad returned with it; it is cleared at once.
jclass findClass(JNIEnv* env, const char* name) {
    jclass clazz = env->FindClass(name);
    if (clazz == nullptr) {
        env->ExceptionClear();
        logError("Can't find %s", name);
    }
    return clazz;
}

void logMissingMember(const char* className, const char* member) {
    __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, "Can't find %s.%s",
                        className, member);
}

bool lookUpFieldIds(JNIEnv* env, jclass handlerClass) {
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        const DockPowerField& field = kDockPowerFields[slot];
        dockPowerFieldIds[slot] = env->GetFieldID(handlerClass, field.name, field.signature);
        if (dockPowerFieldIds[slot] == nullptr) {
            env->ExceptionClear();
            logMissingMember(kDockBatteryHandlerClass, field.name);
            return false;
        }
    }
    return true;
}

bool readStatusConstants(JNIEnv* env, jclass batteryManager) {
    for (int status = 0; status < kBatteryStatusCount; ++status) {
        const char* name = kBatteryStatusConstantNames[status];
        jfieldID id = env->GetStaticFieldID(batteryManager, name, "I");
        if (id == nullptr) {
            env->ExceptionClear();
            logMissingMember(kBatteryManagerClass, name);
            return false;
        }
        batteryStatusConstants[status] = env->GetStaticIntField(batteryManager, id);
    }
    return true;
}

}  // namespace

int register_zilodec_DockBatteryHandler(JNIEnv* env) {
    discoverPowerSupplies();
    reportMissingPaths();

    jclass handlerClass = findClass(env, kDockBatteryHandlerClass);
    if (handlerClass == nullptr) return -1;
    if (!lookUpFieldIds(env, handlerClass)) return -1;
    jclass batteryManager = findClass(env, kBatteryManagerClass);
    if (batteryManager == nullptr) return -1;
    if (!readStatusConstants(env, batteryManager)) return -1;

    return jniRegisterNativeMethods(env, kDockBatteryHandlerClass, kDockBatteryHandlerMethods, 1);
}

}  // namespace zilodec
