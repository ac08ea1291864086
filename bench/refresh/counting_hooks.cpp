// The hooks define open and open64 each under its own name, so the large-file
// redirection of open to open64 must not apply here.
#undef _FILE_OFFSET_BITS

#include "counting_hooks.h"

#include "../harness/allocation_hooks.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

// The gate for both counters: the hooks serve the process from its start, but add to a count only
// while this is set.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> opens{0};


void countOpen() {
    if (counting.load(std::memory_order_relaxed)) opens.fetch_add(1, std::memory_order_relaxed);
}

// The C library's own entry, found once on first use (before counting starts).
template <typename F>
F next(F& slot, const char* name) {
    // RTLD_NEXT searches the objects after this one; a plain lookup could find the hook itself,
    // which would then call itself without end.
    if (slot == nullptr) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return slot;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using OpendirFn = DIR* (*)(const char*);
OpenFn realOpen, realOpen64;
OpenatFn realOpenat;
FopenFn realFopen;
OpendirFn realOpendir;

mode_t modeArgument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

namespace bench {

void startCounting() {
    // All five are resolved while the gate is closed, so that whatever dlsym allocates stays out
    // of the figures.
    next(realOpen, "open");
    next(realOpen64, "open64");
    next(realOpenat, "openat");
    next(realFopen, "fopen");
    next(realOpendir, "opendir");
    // Cleared before the gate opens; clearing afterwards could drop counts other threads had
    // already made.
    allocations = 0;
    opens = 0;
    counting = true;
}

HookCounts stopCounting() {
    // Closed before the counters are read, so that calls starting later do not add to them. They
    // keep their values until the next startCounting().
    counting = false;
    return HookCounts{allocations.load(), opens.load()};
}

}  // namespace bench

namespace allocationhooks {
// Must not allocate: that would lead back into the allocation hooks.
void countAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace allocationhooks

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    // Counted before the call, so an open that fails, such as one for a missing path, counts as
    // well.
    countOpen();
    return next(realOpen, "open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    countOpen();
    return next(realOpen64, "open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    countOpen();
    return next(realOpenat, "openat")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    countOpen();
    return next(realFopen, "fopen")(path, mode);
}

DIR* opendir(const char* path) {
    countOpen();
    return next(realOpendir, "opendir")(path);
}

}  // extern "C"
