// Host-only: a reference to a binder object through a handle of the driver.
#pragma once

#include <binder/IBinder.h>

#include <cstdint>

namespace android {
namespace kernel {

class KernelProxy : public IBinder {
public:
    // Takes over one strong reference to handle that the caller acquired;
    // it is released when the proxy goes.
    explicit KernelProxy(uint32_t handle) : mHandle(handle) {}

    // One transaction through the driver; a receiver that is gone gives
    // DEAD_OBJECT, a transaction the driver refuses for its size -EMSGSIZE.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;

    uint32_t handle() const { return mHandle; }

protected:
    ~KernelProxy() override;

private:
    const uint32_t mHandle;
};

}  // namespace kernel
}  // namespace android
