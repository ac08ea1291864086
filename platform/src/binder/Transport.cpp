// The one place that picks the transport.
#include "ManagerWatch.h"
#include "Transport.h"

#include <cstdlib>

namespace android {
namespace transport {

const char* binderDevice() {
    static const char* const device = [] {
        const char* named = getenv("BINDER_DEVICE");
        return named != nullptr && *named != '\0' ? named : nullptr;
    }();
    return device;
}

const Transport& current() { return binderDevice() != nullptr ? kKernel : kSocket; }

}  // namespace transport

sp<IServiceManager> defaultServiceManager() { return transport::current().serviceManager(); }

bool watchServiceManager(void (*gone)()) { return transport::current().watchManager(gone); }

}  // namespace android
