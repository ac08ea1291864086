// KernelProxy: BC_TRANSACTION to a handle, BR_REPLY copied into the reply.
#include "KernelProxy.h"

#include "DriverSession.h"

#include "StreamHooks.h"

#include <binder/Parcel.h>

namespace android {
namespace kernel {

status_t KernelProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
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

// The buffer goes back with this thread's next call into the driver, or
// when the thread ends.
KernelProxy::~KernelProxy() { freeBuffer(mBuffer); }

}  // namespace kernel
}  // namespace android
