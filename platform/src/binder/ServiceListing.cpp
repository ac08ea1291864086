#include "ServiceListing.h"

#include <algorithm>

namespace android {

bool readServiceNames(const Parcel& reply, Vector<String16>* names) {
    int32_t count = 0;
    if (reply.readInt32(&count) != OK || count < 0) return false;
    // Room for every name at once, up to as many as the reply has room for:
    // a name takes at least 8 bytes (its length, and its end padded).
    const size_t fits = (reply.dataSize() - reply.dataPosition()) / 8;
    names->setCapacity(names->size() + std::min(size_t(count), fits));
    for (int32_t i = 0; i < count; ++i) {
        String16 name = reply.readString16();
        if (reply.errorCheck() != OK) return false;
        names->add(std::move(name));
    }
    return true;
}

}  // namespace android
