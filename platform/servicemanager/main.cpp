// servicemanager: the registry of named binder services, in the foreground.
//
// Listens on the socket path of the platform layer (SERVICEMANAGER_SOCKET or
// the per-user default), prints "ready" once it accepts connections, serves
// every client on a thread of its own, and on SIGTERM or SIGINT removes its
// socket and exits 0. A socket path that answers belongs to another manager:
// it refuses to start. A stale socket is replaced; any other file is left alone.
#include "Connection.h"
#include "Registry.h"
#include "SocketPath.h"
#include "Wire.h"
#include "kernel/KernelBackend.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Clears the way for our socket: false if another manager answers there or
// the path is something other than a socket.
bool claimPath(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) < 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) {
        fprintf(stderr, "servicemanager: %s exists and is not a socket\n", path.c_str());
        return false;
    }
    int fd = android::wire::connectUnix(path);
    if (fd >= 0) {
        close(fd);
        fprintf(stderr, "servicemanager: another service manager answers on %s\n", path.c_str());
        return false;
    }
    if (unlink(path.c_str()) < 0 && errno != ENOENT) {
        fprintf(stderr, "servicemanager: cannot remove stale %s: %s\n", path.c_str(),
                strerror(errno));
        return false;
    }
    return true;
}

[[noreturn]] void acceptLoop(int listenFd, servicemanager::Registry* registry) {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        // A client that cannot have a thread (out of memory or threads) is
        // refused; the manager and every other client carry on.
        try {
            std::thread(servicemanager::serveClient, fd, registry).detach();
        } catch (const std::system_error&) {
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

int main() {
    if (android::kernel::selected()) return android::kernel::serviceManagerMain();
    // Signals are taken by sigwait on the main thread only; every thread
    // started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string path;
    std::string why;
    if (!android::serviceManagerSocketPath(true, &path, &why)) {
        fprintf(stderr, "servicemanager: %s\n", why.c_str());
        return 1;
    }
    if (!claimPath(path)) return 1;
    int listenFd = android::wire::listenUnix(path, 128);
    if (listenFd < 0) {
        fprintf(stderr, "servicemanager: cannot listen on %s: %s\n", path.c_str(),
                strerror(errno));
        return 1;
    }
    // Reachable by every user, so that others can look up (and be refused
    // registration); the folder around it decides who gets this far.
    chmod(path.c_str(), 0666);

    static servicemanager::Registry registry;
    std::thread(acceptLoop, listenFd, &registry).detach();
    printf("ready\n");
    fflush(stdout);

    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    unlink(path.c_str());
    _exit(0);
}
