// The attribute reader and the battery update's reading of values, on
// arbitrary file contents. The first input byte picks the reader's limit;
// the rest is written to a real temporary file that every slot of the dock
// power cache names.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "sysfs_reader.h"

namespace {

char gPath[] = "/tmp/zilodec-sysfs-fuzz.XXXXXX";
int gFd = -1;

// The handler object's six fields, indexed by the field identifiers below.
jint gFields[zilodec::kDockPowerSlotCount];
bool gBadBoolean = false;

void JNICALL setIntField(JNIEnv*, jobject, jfieldID id, jint value) {
    gFields[reinterpret_cast<intptr_t>(id) - 1] = value;
}

void JNICALL setBooleanField(JNIEnv*, jobject, jfieldID id, jboolean value) {
    if (value != JNI_TRUE && value != JNI_FALSE) gBadBoolean = true;
    gFields[reinterpret_cast<intptr_t>(id) - 1] = value;
}

JNINativeInterface_ gFunctions;
JNIEnv gEnv;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFd = mkstemp(gPath);
    if (gFd < 0) abort();
    atexit([] { unlink(gPath); });
    memset(&gFunctions, 0, sizeof gFunctions);
    gFunctions.SetIntField = setIntField;
    gFunctions.SetBooleanField = setBooleanField;
    gEnv.functions = &gFunctions;
    for (int slot = 0; slot < zilodec::kDockPowerSlotCount; ++slot) {
        zilodec::dockPowerPaths[slot] = gPath;
        zilodec::dockPowerFieldIds[slot] = reinterpret_cast<jfieldID>(intptr_t(slot) + 1);
    }
    zilodec::batteryStatusConstants[zilodec::kBatteryStatusUnknown] = 1;
    zilodec::batteryStatusConstants[zilodec::kBatteryStatusCharging] = 2;
    zilodec::batteryStatusConstants[zilodec::kBatteryStatusNotCharging] = 4;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int limit = 1 + data[0];
    if (ftruncate(gFd, 0) < 0 || pwrite(gFd, data + 1, size - 1, 0) != ssize_t(size - 1)) {
        abort();
    }

    // Exactly limit + 1 bytes, so that a write past them is caught.
    std::vector<char> buffer(size_t(limit) + 1, 'x');
    const int length = zilodec::readSysfsText(gPath, buffer.data(), limit);
    if (length < 0 || length > limit || buffer[size_t(length)] != '\0') __builtin_trap();
    if (length > 0 && buffer[size_t(length) - 1] == '\n') __builtin_trap();
    if (size_t(length) > size - 1 || memcmp(buffer.data(), data + 1, size_t(length)) != 0) {
        __builtin_trap();
    }

    gBadBoolean = false;
    zilodec::nativeDockBatteryUpdate(&gEnv, nullptr);
    if (gBadBoolean) __builtin_trap();
    const jint status = gFields[zilodec::kDockBatteryStatus];
    if (status != 1 && status != 2 && status != 4) __builtin_trap();
    return 0;
}
