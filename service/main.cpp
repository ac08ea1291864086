// service: lists the registered binder services, checks for one, or sends one
// a transaction.
#include <binder/IServiceManager.h>
#include <binder/TextOutput.h>
#include <unistd.h>

#include <cstdio>

#include "commands.h"

using namespace android;

static int32_t runList(const sp<IServiceManager>& serviceManager, int /*argc*/,
                       char* const /*argv*/[]) {
    return runListCommand(serviceManager);
}

struct Command {
    const char* word;
    int32_t (*run)(const sp<IServiceManager>& serviceManager, int argc, char* const argv[]);
};

static const Command kCommands[] = {
    {"check", runCheckCommand},
    {"list", runList},
    {"call", runCallCommand},
};

// Every option, an unrecognised one too, asks for the usage text. The "+"
// keeps glibc to POSIX: the scan stops at the first operand and reorders
// nothing, so "service list -h" runs the list.
static bool scanOptions(int argc, char* argv[]) {
    bool usageRequested = false;
    while (getopt(argc, argv, "+h?") != -1) usageRequested = true;
    return usageRequested;
}

static int32_t dispatch(const sp<IServiceManager>& serviceManager, int argc, char* argv[]) {
    if (serviceManager == nullptr) {
        aerr << "service: Unable to get default service manager!" << "\n";
        return kStatusNoServiceManager;
    }

    const bool usageRequested = scanOptions(argc, argv);
    if (optind >= argc || usageRequested) {
        printUsage();
        return kStatusOk;
    }

    const Command* command = findByWord(kCommands, &Command::word, argv[optind]);
    if (command == nullptr) {
        aerr << "service: Unknown command " << argv[optind] << "\n";
        printUsage();
        return kStatusUsageError;
    }
    return command->run(serviceManager, argc, argv);
}

int main(int argc, char* argv[]) {
    sp<IServiceManager> serviceManager = defaultServiceManager();
    fflush(stdout);
    int32_t status = dispatch(serviceManager, argc, argv);
    // Output that never reached its file is a failed run, whatever the
    // command made of it.
    if (standardOutputFailed()) status = kStatusOutputFailed;
    serviceManager.clear();
    return status;
}
