// service check SERVICE: tells whether a service of that name is registered.
#include <binder/TextOutput.h>
#include <unistd.h>

#include "commands.h"

using namespace android;

int32_t runCheckCommand(const sp<IServiceManager>& serviceManager, int argc,
                        char* const argv[]) {
    optind++;
    if (optind >= argc) {
        aerr << "service: No service specified for check" << "\n";
        printUsage();
        return kStatusUsageError;
    }

    // Operands after the name are ignored.
    const char* serviceName = argv[optind];
    sp<IBinder> binder = lookUpService(serviceManager, serviceName);
    aout << "Service " << serviceName << (binder != nullptr ? ": found" : ": not found")
         << "\n";
    binder.clear();
    return kStatusOk;
}
