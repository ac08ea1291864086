// A binder object: local (a BBinder in this process) or a reference to one
// in another process.
#pragma once

#include <cstdint>

#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

class Parcel;

#define B_PACK_CHARS(c1, c2, c3, c4) \
    ((uint32_t(c1) << 24) | (uint32_t(c2) << 16) | (uint32_t(c3) << 8) | uint32_t(c4))

class IBinder : public RefBase {
public:
    enum : uint32_t {
        FIRST_CALL_TRANSACTION = 0x00000001,
        // Asks an object for its interface descriptor ("_NTF").
        INTERFACE_TRANSACTION = B_PACK_CHARS('_', 'N', 'T', 'F'),
    };

    // Sends one transaction and returns once the reply has arrived. A status
    // other than 0 is also recorded as the reply's error state.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0) = 0;

protected:
    IBinder() = default;
    ~IBinder() override = default;
};

}  // namespace android
