// The one place that picks the transport.
#include "ManagerWatch.h"
#include "Transport.h"

#include <cstdlib>

namespace android {
namespace transport {

const Transport& current() {
    // The initializer runs on the first call only, and concurrent first callers wait for it, so
    // both functions below use the same transport even if the environment changes later.
    static const Transport& chosen = [] () -> const Transport& {
        const char* device = getenv("BINDER_DEVICE");
        return device != nullptr && *device != '\0' ? kKernel : kSocket;
    }();
    return chosen;
}

}  // namespace transport

sp<IServiceManager> defaultServiceManager() { return transport::current().serviceManager(); }

bool watchServiceManager(void (*gone)()) { return transport::current().watchManager(gone); }

}  // namespace android
