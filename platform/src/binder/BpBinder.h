// Host-only: a reference to a binder object served by another process.
#pragma once

#include <binder/IBinder.h>

#include <string>

namespace android {

class BpBinder : public IBinder {
public:
    BpBinder(std::string endpoint, uint32_t handle)
        : mEndpoint(std::move(endpoint)), mHandle(handle) {}

    // One round trip over a connection to the serving process; a connection
    // that cannot be made or breaks gives DEAD_OBJECT.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;

    const std::string& endpoint() const { return mEndpoint; }
    uint32_t handle() const { return mHandle; }

protected:
    ~BpBinder() override = default;

private:
    const std::string mEndpoint;
    const uint32_t mHandle;
};

}  // namespace android
