// The service manager: the registry of named binder services.
#pragma once

#include <binder/IBinder.h>
#include <utils/String16.h>
#include <utils/Vector.h>

namespace android {

class IServiceManager : public RefBase {
public:
    // The registered service of that name, or null. Answers at once; never
    // waits for the service to appear.
    virtual sp<IBinder> checkService(const String16& name) const = 0;
    // The names of all registered services, in ascending order of their
    // UTF-16 code units.
    virtual Vector<String16> listServices() = 0;
    // Registers (or replaces) a service of this process under name.
    virtual status_t addService(const String16& name, const sp<IBinder>& service) = 0;

protected:
    IServiceManager() = default;
    ~IServiceManager() override = default;
};

// The process's service manager, or null when none answers.
sp<IServiceManager> defaultServiceManager();

}  // namespace android
