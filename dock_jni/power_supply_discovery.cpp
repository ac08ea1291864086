// Finds the power-supply attribute files once, reports what is missing, and
// looks up the Java fields and the platform's status constants, so that the
// update never searches for anything. The registration binds the update only
// once this has succeeded.

#include "power_supply_discovery.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <log/log.h>

#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "log_tags.h"
#include "sysfs_reader.h"

namespace zilodec {

namespace {

constexpr char kPowerSupplyDir[] = "/sys/class/power_supply";
constexpr char kBatteryManagerClass[] = "android/os/BatteryManager";
constexpr int kPathSize = 4096;
constexpr int kTypeLimit = 20;
using PathText = char[kPathSize];

// The order of the "not found" report: dock AC before mains.
const DockPowerSlot kMissingReportOrder[kDockPowerSlotCount] = {
    kDockBatteryStatus, kDockBatteryCapacity, kDockBatteryPresent,
    kPadUsbOnline,      kDockAcOnline,        kAcOnline,
};

// Serialises the registrations that fill the cache: the exported
// registration may be called again, on any thread.
std::mutex gPreparationLock;

bool isDotOrDotDot(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// A later supply of the same type replaces the slot; the earlier copy is
// freed so that it does not leak. Only the one scan calls this, before the
// update is bound.
void storePath(DockPowerSlot slot, const char* path) {
    char* copy = strdup(path);
    free(dockPowerPaths[slot]);
    dockPowerPaths[slot] = copy;
}

// Fills every slot whose attribute belongs to the supply's type and is
// readable now.
void takeSupplyAttributes(const char* entryName, const char* type, PathText& path) {
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        const DockPowerAttribute& attribute = kDockPowerAttributes[slot];
        if (strcmp(type, attribute.supplyType) != 0) continue;
        snprintf(path, sizeof path, "%s/%s/%s", kPowerSupplyDir, entryName, attribute.file);
        if (access(path, R_OK) == 0) storePath(static_cast<DockPowerSlot>(slot), path);
    }
}

// The whole type text is compared: one with a NUL byte inside is longer
// than the name its first bytes spell, and matches none.
void examineSupply(const char* entryName, PathText& path) {
    char type[kTypeLimit + 1];
    snprintf(path, sizeof path, "%s/%s/type", kPowerSupplyDir, entryName);
    int length = readSysfsValue(path, type, kTypeLimit);
    if (length <= 0 || strlen(type) != static_cast<size_t>(length)) return;
    takeSupplyAttributes(entryName, type, path);
}

void discoverPowerSupplies() {
    DIR* dir = opendir(kPowerSupplyDir);
    if (dir == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, "Could not open %s\n",
                            kPowerSupplyDir);
        return;
    }
    PathText path;
    while (dirent* entry = readdir(dir)) {
        if (isDotOrDotDot(entry->d_name)) continue;
        examineSupply(entry->d_name, path);
    }
    closedir(dir);
}

void reportMissingPaths() {
    for (DockPowerSlot slot : kMissingReportOrder) {
        if (dockPowerPaths[slot] == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, "%s not found",
                                kDockPowerAttributes[slot].pathName);
        }
    }
}

// A failed lookup leaves a Java exception pending, which would fail the
// whole load if JNI_OnLoad returned with it; it is cleared at once.
jclass findClass(JNIEnv* env, const char* name) {
    jclass clazz = env->FindClass(name);
    if (clazz == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, "Can't find %s", name);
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

bool lookUpJavaMembers(JNIEnv* env) {
    jclass handlerClass = findClass(env, kDockBatteryHandlerClass);
    if (handlerClass == nullptr) return false;
    if (!lookUpFieldIds(env, handlerClass)) return false;
    jclass batteryManager = findClass(env, kBatteryManagerClass);
    if (batteryManager == nullptr) return false;
    return readStatusConstants(env, batteryManager);
}

// Called with the preparation lock held.
int fillCache(JNIEnv* env) {
    if (dockPowerCacheState == kDockPowerCacheEmpty) {
        discoverPowerSupplies();
        reportMissingPaths();
        dockPowerCacheState = kDockPowerCachePathsFound;
    }
    if (dockPowerCacheState == kDockPowerCachePathsFound) {
        if (!lookUpJavaMembers(env)) return -1;
        dockPowerCacheState = kDockPowerCacheComplete;
    }
    return 0;
}

}  // namespace

int prepareDockPowerCache(JNIEnv* env) {
    gPreparationLock.lock();
    int status = fillCache(env);
    gPreparationLock.unlock();
    return status;
}

}  // namespace zilodec
