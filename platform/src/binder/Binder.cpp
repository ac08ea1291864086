// BBinder: a local binder object; a transaction runs its onTransact directly.
#include <binder/Binder.h>

#include <binder/Parcel.h>

#include "Streams.h"

namespace android {

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Parcel scratch;  // for callers that want no reply
    Parcel* out = reply ? reply : &scratch;
    status_t status = streams::flushBeforeCall();  // as before a call to another process
    data.setDataPosition(0);
    if (status == OK) status = onTransact(code, data, out, flags);
    if (status != OK) out->setError(status);
    out->setDataPosition(0);
    return status;
}

const String16& BBinder::getInterfaceDescriptor() const {
    static const String16* empty = new String16();
    return *empty;
}

status_t BBinder::onTransact(uint32_t code, const Parcel& /*data*/, Parcel* reply,
                             uint32_t /*flags*/) {
    if (code != INTERFACE_TRANSACTION) return UNKNOWN_TRANSACTION;
    return reply->writeString16(getInterfaceDescriptor());
}

}  // namespace android
