// Preloaded into the JVM of the dock tests, ahead of umockdev's preload.
//
// umockdev keeps the descriptors of its emulated devices in a table without a
// lock: an open of a device fills a slot (marked used before its descriptor is
// written) while a close on another thread looks the table up. A close that
// meets a half-filled slot holding a stale number equal to its own removes the
// wrong entry and umockdev aborts ("fd_map_remove(): did not find fd N"). The
// tests refresh the battery on several threads while another opens the
// devices, so every close, and every open of a device, goes through one lock.

// open and open64 are both defined here: neither may be renamed to the other.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

pthread_mutex_t gTableLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class Locked {
public:
    explicit Locked(bool take) : mTaken(take) {
        if (mTaken) pthread_mutex_lock(&gTableLock);
    }
    ~Locked() {
        if (mTaken) pthread_mutex_unlock(&gTableLock);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    const bool mTaken;
};

bool isDevice(const char* path) { return path != nullptr && strncmp(path, "/dev/", 5) == 0; }

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode argument is there only when the flags ask for one.
mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int))
                                                                       : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    Locked lock(true);
    return real(fd);
}

__attribute__((visibility("default"))) int fclose(FILE* stream) {
    static const auto real = next<int (*)(FILE*)>("fclose");
    Locked lock(true);
    return real(stream);
}

}  // extern "C"

// open and open64, each on to its own next definition.
#define LOCKED_OPEN(name)                                                                  \
    extern "C" __attribute__((visibility("default"))) int name(const char* path, int flags, \
                                                               ...) {                     \
        static const auto real = next<int (*)(const char*, int, ...)>(#name);              \
        va_list args;                                                                      \
        va_start(args, flags);                                                             \
        const mode_t mode = modeOf(flags, args);                                           \
        va_end(args);                                                                      \
        Locked lock(isDevice(path));                                                       \
        return real(path, flags, mode);                                                    \
    }

LOCKED_OPEN(open)
LOCKED_OPEN(open64)
