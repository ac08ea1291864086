// The dock power cache: what the battery update needs on every call and must
// not search for. Discovery fills it once while the library loads; from then
// on it is only read, so nothing guards it.
#pragma once

#include <jni.h>

namespace zilodec {

// Slots of dockPowerPaths; dockPowerFieldIds uses the same order, so a
// field's identifier and its attribute's path share an index.
enum DockPowerSlot {
    kDockBatteryStatus,
    kDockBatteryCapacity,
    kDockBatteryPresent,
    kPadUsbOnline,
    kAcOnline,
    kDockAcOnline,
    kDockPowerSlotCount
};

// Indices of batteryStatusConstants.
enum BatteryStatus {
    kBatteryStatusUnknown,
    kBatteryStatusCharging,
    kBatteryStatusNotCharging,
    kBatteryStatusCount
};

// Where an attribute is found: the supply type that has it, and the path
// format (power-supply directory, entry name).
struct DockPowerAttribute {
    const char* pathName;  // also the word of the "not found" message
    const char* supplyType;
    const char* pathFormat;
};

// A field of DockBatteryHandler written by the update.
struct DockPowerField {
    const char* name;
    const char* signature;
};

extern const DockPowerAttribute kDockPowerAttributes[kDockPowerSlotCount];
extern const DockPowerField kDockPowerFields[kDockPowerSlotCount];
extern const char* const kBatteryStatusConstantNames[kBatteryStatusCount];

// An absent path is null, which the reader takes as "no such attribute".
extern char* dockPowerPaths[kDockPowerSlotCount];
extern jfieldID dockPowerFieldIds[kDockPowerSlotCount];
extern jint batteryStatusConstants[kBatteryStatusCount];

}  // namespace zilodec
