// The dock power cache: what the battery update needs on every call and must
// not search for. The battery handler's registration fills it before it binds
// the update; once complete it never changes again, so the update reads it
// on any thread without a lock.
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

// Where an attribute is found: the supply type that has it, and its file
// beneath the supply's entry in the power-supply directory.
struct DockPowerAttribute {
    const char* pathName;  // also the word of the "not found" message
    const char* supplyType;
    const char* file;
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

// How far the cache has been filled. The paths are found once per process;
// the Java lookups are repeated by a later registration only until they have
// all succeeded. Written only by the registration, under its lock.
enum DockPowerCacheState {
    kDockPowerCacheEmpty,
    kDockPowerCachePathsFound,
    kDockPowerCacheComplete,
};
extern DockPowerCacheState dockPowerCacheState;

}  // namespace zilodec
