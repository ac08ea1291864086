// servicemanager: the registry of named binder services, in the foreground.
//
// Serves on the process's transport: the socket path of the platform, or
// the kernel's binder driver as its context manager. Prints "ready" once it
// answers requests, and ends on SIGTERM or SIGINT at any moment with status
// 0 (removing its socket, if it is still its own). A manager already
// answering there makes it refuse to start.
#include "DriverManager.h"
#include "SocketManager.h"

#include "Transport.h"

namespace {

// Each transport's manager loop, by its kind.
int (*const kLoops[])() = {servicemanager::runSocketManager, servicemanager::runDriverManager};
static_assert(int(android::transport::Kind::kSocket) == 0 && int(android::transport::Kind::kKernel) == 1,
              "kLoops follows Kind");

}  // namespace

int main() { return kLoops[int(android::transport::current().kind)](); }
