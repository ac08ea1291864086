#include "dock_battery_update.h"

#include <log/log.h>

#include "attribute_number.h"
#include "dock_power_cache.h"
#include "log_tags.h"
#include "sysfs_reader.h"

namespace zilodec {

namespace {

// Room for 128 bytes of attribute text and the terminator; an online flag
// needs only its first 16 bytes.
constexpr int kValueLimit = 128;
constexpr int kOnlineLimit = 16;
using ValueText = char[kValueLimit + 1];

// The presence text is a row of flags; the dock's own is at this index.
constexpr int kDockPresentIndex = 14;

struct StatusLetter {
    char first;
    BatteryStatus status;
};

const StatusLetter kStatusLetters[] = {
    {'C', kBatteryStatusCharging},
    {'N', kBatteryStatusNotCharging},
};

// The three power sources, in the order the update writes them.
const DockPowerSlot kOnlineSlots[] = {kPadUsbOnline, kAcOnline, kDockAcOnline};

jint dockBatteryLevel(ValueText& value) {
    if (readSysfsValue(dockPowerPaths[kDockBatteryCapacity], value, kValueLimit) <= 0) return 0;
    return attributeNumber(value);
}

jint dockBatteryStatus(ValueText& value) {
    if (readSysfsValue(dockPowerPaths[kDockBatteryStatus], value, kValueLimit) <= 0) {
        return batteryStatusConstants[kBatteryStatusUnknown];
    }
    for (const StatusLetter& letter : kStatusLetters) {
        if (value[0] == letter.first) return batteryStatusConstants[letter.status];
    }
    __android_log_print(ANDROID_LOG_WARN, kDockBatteryHandlerTag,
                        "Unknown dock battery status '%s'", value);
    return batteryStatusConstants[kBatteryStatusUnknown];
}

jboolean dockBatteryPresent(ValueText& value) {
    int length = readSysfsValue(dockPowerPaths[kDockBatteryPresent], value, kValueLimit);
    return length > kDockPresentIndex && value[kDockPresentIndex] == '1' ? JNI_TRUE : JNI_FALSE;
}

jboolean powerOnline(DockPowerSlot slot, ValueText& value) {
    int length = readSysfsValue(dockPowerPaths[slot], value, kOnlineLimit);
    return length > 0 && value[0] != '0' ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

void nativeDockBatteryUpdate(JNIEnv* env, jobject handler) {
    ValueText value;

    env->SetIntField(handler, dockPowerFieldIds[kDockBatteryCapacity], dockBatteryLevel(value));
    env->SetIntField(handler, dockPowerFieldIds[kDockBatteryStatus], dockBatteryStatus(value));
    env->SetBooleanField(handler, dockPowerFieldIds[kDockBatteryPresent],
                         dockBatteryPresent(value));
    for (DockPowerSlot slot : kOnlineSlots) {
        env->SetBooleanField(handler, dockPowerFieldIds[slot], powerOnline(slot, value));
    }
}

}  // namespace zilodec
