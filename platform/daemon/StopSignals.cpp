// The stop-signal thread of the daemons.
#include "StopSignals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of live heap bytes (gcc ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace android {

namespace {

// Blocks too large for the arena (a megabyte's buffer) are mappings of their
// own, counted apart by glibc.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Held by whoever ends the process, and never given back: exit() must run
// once, and not beside a return from main.
std::mutex* gEnding = new std::mutex();

void waitForStop(sigset_t set, void (*cleanUp)()) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig != SIGUSR1) break;
        printf("heap %zu\n", heapInUse());
        fflush(stdout);
    }
    gEnding->lock();
    if (cleanUp) cleanUp();
    exit(0);
}

}  // namespace

bool endOnStopSignals(void (*cleanUp)()) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::thread(waitForStop, set, cleanUp).detach();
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
