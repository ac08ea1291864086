/*
 * Turns a listing reply into names, stopping at the first failed read.
 */
#include "ServiceListing.h"

namespace android {

bool readServiceNames(const Parcel& reply, Vector<String16>* names) {
    int32_t count = 0;
    if (reply.readInt32(&count) != OK || count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        String16 name = reply.readString16();
        // A failed read and a null string both come back empty; only errorCheck tells them apart.
        if (reply.errorCheck() != OK) return false;
        names->add(std::move(name));
    }
    return true;
}

}  // namespace android
