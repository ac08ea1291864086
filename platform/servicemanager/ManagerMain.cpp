// servicemanager: the registry of named binder services, in the foreground,
// on the process's transport (the platform's socket path, or the kernel's
// binder driver as its context manager). Prints "ready" once it answers
// requests, and ends on SIGTERM or SIGINT at any moment with status 0
// (removing its socket, if it is still its own). A manager already answering
// there makes it refuse to start.
#include "ManagerLoops.h"
#include "StopSignals.h"
#include "Transport.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Each transport's manager, by its kind: what a stop signal does first, and
// its start.
struct Loop {
    void (*cleanUp)();
    bool (*start)();
};
constexpr Loop kLoops[] = {{servicemanager::releaseSocket, servicemanager::startSocketManager},
                           {nullptr, servicemanager::startDriverManager}};
static_assert(int(android::transport::Kind::kSocket) == 0 &&
                  int(android::transport::Kind::kKernel) == 1,
              "kLoops follows Kind");

}  // namespace

int main() {
    const Loop& loop = kLoops[int(android::transport::current().kind)];
    // A stop signal ends the manager at any moment, also while it waits for
    // its device or on a manager that does not answer.
    if (!android::endOnStopSignals(loop.cleanUp)) {
        fprintf(stderr, "servicemanager: cannot wait for stop signals\n");
        return 1;
    }
    if (!loop.start()) android::endDaemon(1);
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}
