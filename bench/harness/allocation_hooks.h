// The C library's allocation functions, taken over for counting: each one
// counts through allocationhooks::countAllocation(), which the including
// file defines, then hands over to the C library's own. Include it in one
// file of a program or library only: it defines the functions.
#pragma once

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace allocationhooks {
void countAllocation();
}  // namespace allocationhooks

extern "C" {

void* malloc(size_t size) noexcept {
    allocationhooks::countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    allocationhooks::countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
    allocationhooks::countAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    allocationhooks::countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    allocationhooks::countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    allocationhooks::countAllocation();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? 12 : 0;  // ENOMEM
}

void free(void* p) noexcept { __libc_free(p); }

}  // extern "C"
