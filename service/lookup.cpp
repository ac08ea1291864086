// Looking a service up by the name typed on the command line.
#include "commands.h"

using namespace android;

sp<IBinder> lookUpService(const sp<IServiceManager>& serviceManager, const char* name) {
    const String16 serviceName(name);
    // checkService answers at once; it never waits for the service to appear.
    return serviceManager->checkService(serviceName);
}
