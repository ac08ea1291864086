// KernelProxy: BC_TRANSACTION to a handle, BR_REPLY copied into the reply.
#include "KernelProxy.h"

#include "DriverSession.h"

#include "StreamHooks.h"

#include <binder/Parcel.h>

namespace android {
namespace kernel {

status_t KernelProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    Received& received = threadReply();
    // What was printed shows before a call that may never answer.
    status_t status = streams::flushBeforeCall();
    if (status == OK) {
        status = transactHandle(mHandle, code, data.data(), data.dataSize(), nullptr, 0, flags,
                                &received, false);
    }
    if (reply != nullptr) {
        reply->setData(received.data.data(), received.data.size());
        if (status != OK) {
            reply->freeData();
            reply->setError(status);
        }
    }
    return status;
}

// The release rides on this thread's next call into the driver, or goes
// when the thread ends.
KernelProxy::~KernelProxy() { queueCommand(BC_RELEASE, &mHandle, sizeof mHandle); }

}  // namespace kernel
}  // namespace android
