// Counters of heap allocations and file opens made by this process while
// counting is on. The definitions of malloc, open and their kin in
// counting_hooks.cpp take the place of the C library's for the whole
// process, the dock library loaded with dlopen included.
#pragma once

namespace bench {

struct HookCounts {
    long allocations;  // malloc, calloc, realloc, memalign and kin, new included
    long opens;        // open, open64, openat, fopen, opendir
};

void startCounting();
HookCounts stopCounting();

}  // namespace bench
