/*
 * Defines the tables that say where each power value comes from and which Java field receives it,
 * with the cache filled from them. Rows are matched by position, so their order must follow the
 * enums.
 */
#include "dock_power_cache.h"

namespace zilodec {

const DockPowerAttribute kDockPowerAttributes[kDockPowerSlotCount] = {
    {"dockBatteryStatusPath", "DockBattery", "status"},
    {"dockBatteryCapacityPath", "DockBattery", "capacity"},
    {"dockBatteryPresentPath", "DockBattery", "device/ec_dock"},
    {"padUsbOnlinePath", "USB", "online"},
    {"acOnlinePath", "Mains", "online"},
    {"dockAcOnlinePath", "DockAC", "online"},
};

// Each signature must suit the update's setter: "I" for SetIntField, "Z" for SetBooleanField.
const DockPowerField kDockPowerFields[kDockPowerSlotCount] = {
    {"mDockBatteryStatus", "I"},
    {"mDockBatteryLevel", "I"},
    {"mDockBatteryPresent", "Z"},
    {"mPadUsbOnline", "Z"},
    {"mAcOnline", "Z"},
    {"mDockAcOnline", "Z"},
};

const char* const kBatteryStatusConstantNames[kBatteryStatusCount] = {
    "BATTERY_STATUS_UNKNOWN",
    "BATTERY_STATUS_CHARGING",
    "BATTERY_STATUS_NOT_CHARGING",
};

char* dockPowerPaths[kDockPowerSlotCount];
jfieldID dockPowerFieldIds[kDockPowerSlotCount];
jint batteryStatusConstants[kBatteryStatusCount];
DockPowerCacheState dockPowerCacheState = kDockPowerCacheEmpty;

}  // namespace zilodec
