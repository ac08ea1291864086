// The stop-signal thread of the daemons.
#include "StopSignals.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace android {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void waitForStop(void (*cleanUp)()) {
    const sigset_t set = stopSignals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    // This is an ordinary thread, not a signal handler, so cleanUp may lock or allocate, but other
    // threads are still running meanwhile.
    if (cleanUp) cleanUp();
    exit(0);
}

}  // namespace

bool endOnStopSignals(void (*cleanUp)()) {
    const sigset_t set = stopSignals();
    // Blocked before the thread starts, so that it inherits the mask: an unblocked SIGTERM would
    // by default end the process without cleanUp or exit handlers.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::thread(waitForStop, cleanUp).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace android
