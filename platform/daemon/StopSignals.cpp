// The stop-signal thread of the daemons.
#include "StopSignals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace android {

namespace {

// Held by whoever ends the process, and never given back: exit() must run
// once, and not beside a return from main.
std::mutex* gEnding = new std::mutex();

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

void waitForStop(void (*cleanUp)()) {
    const sigset_t set = stopSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig != SIGUSR1) break;
        printf("heap %zu\n", mallinfo2().uordblks);
        fflush(stdout);
    }
    gEnding->lock();
    if (cleanUp) cleanUp();
    exit(0);
}

}  // namespace

bool endOnStopSignals(void (*cleanUp)()) {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::thread(waitForStop, cleanUp).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void endDaemon(int status) {
    gEnding->lock();
    exit(status);
}

}  // namespace android
