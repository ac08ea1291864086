// Preloaded into a whole command (LD_PRELOAD) to count its heap
// allocations: every malloc, calloc, realloc and aligned allocation of the
// process, operator new included (it calls malloc). When the process ends,
// the count is written to the file named by BENCH_ALLOCATIONS_FILE (one
// decimal number and a line end), so that the command's own output is left
// as it is. bench_count_thread counts, besides, the allocations of one
// thread alone, from when it is called on that thread to the next call: the
// refresh's in a JVM whose other threads allocate as they please.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<long> gAllocations{0};
std::atomic<pid_t> gCountedThread{0};
std::atomic<long> gThreadAllocations{0};

// Runs as the process ends (exit, or a return from main); what is allocated
// after it is not counted, which a count per listed service does not see.
__attribute__((destructor)) void report() {
    const char* path = getenv("BENCH_ALLOCATIONS_FILE");
    if (path == nullptr || *path == '\0') return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", gAllocations.load());
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, text, size_t(length)) != length) {
        // Nothing to tell it to: the reader finds no number.
    }
    close(fd);
}

void countAllocation() {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const pid_t counted = gCountedThread.load(std::memory_order_relaxed);
    if (counted != 0 && counted == gettid()) gThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The C library's allocation functions, taken over: each counts, then hands
// over to the C library's own.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
    countAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    countAllocation();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? 12 : 0;  // ENOMEM
}

void free(void* p) noexcept { __libc_free(p); }

}  // extern "C"

// Starts counting the calling thread's allocations (on) or stops; gives the
// count since the last start.
extern "C" __attribute__((visibility("default"))) long bench_count_thread(int on) {
    if (!on) {
        gCountedThread.store(0);
        return gThreadAllocations.load();
    }
    gThreadAllocations.store(0);
    gCountedThread.store(gettid());
    return 0;
}
