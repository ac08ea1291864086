// KernelProxy: BC_TRANSACTION to a handle, BR_REPLY copied into the reply.
#include "KernelProxy.h"

#include "DriverSession.h"

#include "Streams.h"

#include <binder/Parcel.h>

namespace android {
namespace kernel {

status_t KernelProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // The acquire goes before the free in this thread's queue: the handle
    // never goes without a reference.
    const binder_uintptr_t buffer = mTransacted.exchange(true) ? mBuffer.exchange(0) : 0;
    if (buffer != 0) {
        queueCommand(BC_ACQUIRE, &mHandle, sizeof mHandle);
        freeBuffer(buffer);
    }
    Received& received = threadReply();
    // The reply's bytes go from the mapping straight into the reply parcel.
    if (reply != nullptr) reply->setData(nullptr, 0);
    received.into = reply;
    // What was printed shows before a call that may never answer.
    status_t status = streams::flushBeforeCall();
    if (status == OK) {
        status = transactHandle(mHandle, code, data.data(), data.dataSize(), nullptr, 0, flags,
                                &received, false);
    }
    received.into = nullptr;
    if (reply != nullptr && status != OK) {
        reply->freeData();
        reply->setError(status);
    }
    return status;
}

// The buffer goes back, or the reference, with this thread's next call into
// the driver, or when the thread ends.
KernelProxy::~KernelProxy() {
    const binder_uintptr_t buffer = mBuffer.load();
    if (buffer != 0) {
        freeBuffer(buffer);
    } else {
        queueCommand(BC_RELEASE, &mHandle, sizeof mHandle);
    }
}

}  // namespace kernel
}  // namespace android
