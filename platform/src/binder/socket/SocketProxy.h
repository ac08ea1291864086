// Host-only: a reference to a binder object served by another process.
#pragma once

#include <binder/IBinder.h>

#include <sys/types.h>

#include <memory>
#include <string>

namespace android {

struct RemoteEndpoint;

class SocketProxy : public IBinder {
public:
    // endpoint is the serving process's socket address; owner the user the
    // service manager recorded for it: nobody else is talked to there.
    SocketProxy(const std::string& endpoint, uint32_t handle, uid_t owner);

    // One round trip over a connection to the serving process; DEAD_OBJECT
    // once any connection there failed or reached another user (SocketProxy.cpp).
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;

    const std::string& endpoint() const;
    uint32_t handle() const { return mHandle; }

protected:
    ~SocketProxy() override;

private:
    const std::shared_ptr<RemoteEndpoint> mRemote;  // may be shared with other handles there
    const uint32_t mHandle;
};

}  // namespace android
