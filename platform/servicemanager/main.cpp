// servicemanager: the registry of named binder services, in the foreground.
//
// Listens on the socket path of the platform layer (SERVICEMANAGER_SOCKET or
// the per-user default), prints "ready" once it accepts connections, serves
// every client from one loop (FrameServer.h), and on SIGTERM or SIGINT, at
// any moment, removes its socket (if it is still its own) and exits 0. A
// socket path that answers belongs to another manager: it refuses to start.
// A stale socket is replaced; any other file is left alone.
#include "Connection.h"
#include "FrameServer.h"
#include "Registry.h"
#include "SocketClaim.h"
#include "SocketPath.h"
#include "StopSignals.h"
#include "Wire.h"
#include "kernel/KernelBackend.h"

#include <cstdio>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// As many descriptors as the system lets this process have, for connections.
void raiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace

int main() {
    if (android::kernel::selected()) return android::kernel::serviceManagerMain();
    if (!android::endOnStopSignals(servicemanager::releaseSocket)) {
        fprintf(stderr, "servicemanager: cannot wait for stop signals\n");
        return 1;
    }
    raiseDescriptorLimit();

    std::string path;
    std::string why;
    if (!android::serviceManagerSocketPath(true, &path, &why)) {
        fprintf(stderr, "servicemanager: %s\n", why.c_str());
        return 1;
    }
    int listenFd = servicemanager::claimSocket(path);
    if (listenFd < 0) return 1;

    // Lives as long as the process; the loop may still use it during exit.
    auto* registry = new servicemanager::Registry();
    android::FrameHandlers handlers;
    handlers.answer = [registry](const android::FramePeer& peer, const uint8_t* body,
                                 size_t len, std::vector<uint8_t>* reply) {
        return servicemanager::answerRequest(registry, peer, body, len, reply);
    };
    handlers.closed = [registry](const android::FramePeer& peer) {
        servicemanager::connectionEnded(registry, peer);
    };
    if (!android::startFrameServer(listenFd, std::move(handlers),
                                   android::defaultFrameLimits(android::wire::kMaxRequest))) {
        fprintf(stderr, "servicemanager: cannot serve\n");
        servicemanager::releaseSocket();
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}
