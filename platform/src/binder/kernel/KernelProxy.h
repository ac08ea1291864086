// Host-only: a reference to a binder object through a handle of the driver.
#pragma once

#include <binder/IBinder.h>

#include <linux/android/binder.h>

#include <atomic>
#include <cstdint>

namespace android {
namespace kernel {

class KernelProxy : public IBinder {
public:
    // Takes over the reply buffer the handle came in: the driver keeps the
    // handle's reference for as long as the buffer is not freed. The first
    // transaction rides on that reference (a lookup and its descriptor query
    // need no other); a later one takes a reference of the proxy's own and
    // gives the buffer back, so that a proxy in use leaves the whole mapping
    // to the replies it gets.
    KernelProxy(uint32_t handle, binder_uintptr_t buffer) : mHandle(handle), mBuffer(buffer) {}

    // One transaction through the driver; a receiver that is gone gives
    // DEAD_OBJECT, a transaction the driver refuses for its size -EMSGSIZE.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;

    uint32_t handle() const { return mHandle; }

protected:
    ~KernelProxy() override;

private:
    const uint32_t mHandle;
    std::atomic<binder_uintptr_t> mBuffer;  // 0 once the proxy holds a reference
    std::atomic<bool> mTransacted{false};
};

}  // namespace kernel
}  // namespace android
