// sanitizer-probe WHAT: does one thing a sanitizer reports, so that the
// tests can see a child's report reach them. WHAT is leak, overflow, race,
// or fail (status 3).
// sanitizer-probe serve WHAT: prints "ready", waits for SIGTERM, then does
// WHAT and ends with exit, as the daemons do.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* volatile gLost;
int gShared;

// Set after the thread's write, with no ordering: the main thread's write then
// comes after it in time but not by happens-before, so the race is reported on
// every run (two writes at the very same moment can both miss the other's
// record).
std::atomic<bool> gBumped{false};

void* bump(void*) {
    gShared++;
    gBumped.store(true, std::memory_order_relaxed);
    return nullptr;
}

// Out of line, so that no register or live stack slot keeps the block.
__attribute__((noinline)) void lose() {
    gLost = malloc(64);
    gLost = nullptr;
}

int leak() {
    lose();
    return 0;
}

int overflow() {
    volatile int big = INT_MAX;
    volatile int sum = big + 1;
    return sum < 0 ? 0 : 1;
}

int race() {
    pthread_t t;
    if (pthread_create(&t, nullptr, bump, nullptr) != 0) return 3;
    while (!gBumped.load(std::memory_order_relaxed)) {
    }
    gShared++;
    pthread_join(t, nullptr);
    return 0;
}

int fail() { return 3; }

const struct {
    const char* word;
    int (*run)();
} kProbes[] = {
    {"leak", leak},
    {"overflow", overflow},
    {"race", race},
    {"fail", fail},
};

int (*probeNamed(const char* word))() {
    for (const auto& probe : kProbes) {
        if (strcmp(word, probe.word) == 0) return probe.run;
    }
    return nullptr;
}

[[noreturn]] void serve(int (*probe)()) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    printf("ready\n");
    fflush(stdout);
    int sig = 0;
    while (sigwait(&stop, &sig) != 0) {
    }
    exit(probe());
}

}  // namespace

int main(int argc, char** argv) {
    int (*probe)() = argc >= 2 ? probeNamed(argv[argc - 1]) : nullptr;
    if (probe != nullptr && argc == 2) return probe();
    if (probe != nullptr && argc == 3 && strcmp(argv[1], "serve") == 0) serve(probe);
    fputs("usage: sanitizer-probe [serve] leak|overflow|race|fail\n", stderr);
    return 2;
}
