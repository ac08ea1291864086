// BBinder: the server side of a binder object, living in this process.
#pragma once

#include <binder/IBinder.h>

namespace android {

class BBinder : public IBinder {
public:
    // Runs onTransact on the calling thread; a status other than 0 is
    // recorded as the reply's error state.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) final;

    // Empty unless a subclass names its interface.
    virtual const String16& getInterfaceDescriptor() const;

protected:
    ~BBinder() override = default;

    // The default answers INTERFACE_TRANSACTION with getInterfaceDescriptor()
    // and refuses every other code with UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags);
};

}  // namespace android
