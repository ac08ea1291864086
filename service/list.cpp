// service list: every registered service, numbered, with the descriptor it
// reports about itself.
#include <binder/TextOutput.h>
#include <utils/Vector.h>

#include "commands.h"

using namespace android;

// One line: index, tab, name, then the descriptor in brackets. The prefix up
// to the bracket is written before the service is asked, so a service that
// never answers shows where the listing stopped.
static void printServiceLine(const sp<IServiceManager>& serviceManager, uint32_t index,
                             const String16& listedName) {
    const String16 name(listedName);
    // The service may have gone away since the listing: a null handle then
    // gives an empty descriptor.
    sp<IBinder> binder = serviceManager->checkService(name);

    aout << index << "\t";
    // Narrowed straight into the stream, with no text in between.
    printNarrowed(aout, name);
    aout << ": [";

    const String16 descriptor = queryInterfaceDescriptor(binder);
    printNarrowed(aout, descriptor);
    aout << "]" << "\n";

    binder.clear();
}

// Stops at the first line that could not be written: nobody would see the
// rest, and every further line costs a lookup and a query.
int32_t runListCommand(const sp<IServiceManager>& serviceManager) {
    Vector<String16> names = serviceManager->listServices();
    aout << "Found " << uint32_t(names.size()) << " services:" << "\n";
    int32_t status = standardOutputFailed() ? kStatusOutputFailed : kStatusOk;
    for (size_t i = 0; i < names.size() && status == kStatusOk; i++) {
        printServiceLine(serviceManager, uint32_t(i), names[i]);
        if (standardOutputFailed()) status = kStatusOutputFailed;
    }
    names.clear();
    return status;
}
