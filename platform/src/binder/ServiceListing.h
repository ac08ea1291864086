// Host-only: the names in a service manager's listing reply, on either
// transport: count:int32, then count names as String16.
#pragma once

#include <binder/Parcel.h>
#include <utils/String16.h>
#include <utils/Vector.h>

namespace android {

// Reads the listing from where the parcel stands into names; false when it
// is cut short or malformed (the names read until then are kept).
bool readServiceNames(const Parcel& reply, Vector<String16>* names);

}  // namespace android
