#include "dock_power_cache.h"

namespace zilodec {

const DockPowerAttribute kDockPowerAttributes[kDockPowerSlotCount] = {
    {"dockBatteryStatusPath", "DockBattery", "%s/%s/status"},
    {"dockBatteryCapacityPath", "DockBattery", "%s/%s/capacity"},
    {"dockBatteryPresentPath", "DockBattery", "%s/%s/device/ec_dock"},
    {"padUsbOnlinePath", "USB", "%s/%s/online"},
    {"acOnlinePath", "Mains", "%s/%s/online"},
    {"dockAcOnlinePath", "DockAC", "%s/%s/online"},
};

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

}  // namespace zilodec
