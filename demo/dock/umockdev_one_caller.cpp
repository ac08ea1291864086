// Preloaded ahead of umockdev's preload into the programs that run on the
// simulated dock (the dock tests' JVM, the demo's): lets one thread at a
// time into umockdev's preload.
//
// umockdev's preload is not safe for threads that call it at once:
// - around every path it may redirect (any open, stat, access, readlink...
//   of any path) it blocks all signals and then restores the mask from one
//   variable that all threads share, so a thread can come back with another
//   thread's mask; and a fault inside it, with every signal blocked, kills
//   the process silently (SIGSEGV, no handler runs: the JVM writes no report);
// - its table of emulated device descriptors has no lock: an open of a
//   device fills a slot (marked used before its descriptor is written) while
//   a close, read, write or ioctl on another thread looks the table up, so a
//   call can take a stale slot for its own descriptor ("fd_map_remove(): did
//   not find fd N", or "Error communicating with ioctl socket, errno: 9" from
//   a socket that slot's device had closed).
// So every function umockdev's preload puts in front of the C library goes
// through one lock here. The threads still run at once, and the library's
// calls still interleave between them; only no two are inside umockdev
// together. A thread that blocked in one of these calls on another thread of
// its program would stop it: the programs on the dock never do.

// Both the plain and the 64-bit names are defined here: neither may be
// renamed to the other. Of the headers that declare these functions only
// <fcntl.h> is included (open and openat, as declared there); the others
// take the C library's arguments as plain words.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace {

pthread_mutex_t gUmockdevLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Recursive: umockdev calls some of these functions itself.
class InUmockdev {
public:
    InUmockdev() { pthread_mutex_lock(&gUmockdevLock); }
    ~InUmockdev() { pthread_mutex_unlock(&gUmockdevLock); }
    InUmockdev(const InUmockdev&) = delete;
    InUmockdev& operator=(const InUmockdev&) = delete;
};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using Path = const char*;

// The mode argument is there only when the flags ask for one.
unsigned modeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, unsigned) : 0;
}

}  // namespace

#define ONE_CALLER(type, name, params, args)                                      \
    extern "C" __attribute__((visibility("default"))) type name params {          \
        static const auto real = next<type(*) params>(#name);                     \
        InUmockdev lock;                                                          \
        return real args;                                                         \
    }

// Paths.
ONE_CALLER(int, access, (Path p, int mode), (p, mode))
ONE_CALLER(int, chdir, (Path p), (p))
ONE_CALLER(int, chmod, (Path p, mode_t mode), (p, mode))
ONE_CALLER(int, mkdir, (Path p, mode_t mode), (p, mode))
ONE_CALLER(void*, fopen, (Path p, const char* mode), (p, mode))
ONE_CALLER(void*, fopen64, (Path p, const char* mode), (p, mode))
ONE_CALLER(void*, opendir, (Path p), (p))
ONE_CALLER(int, __open_2, (Path p, int flags), (p, flags))
ONE_CALLER(int, __open64_2, (Path p, int flags), (p, flags))
// The C library's functions share their names with its structures.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
ONE_CALLER(int, stat, (Path p, void* st), (p, st))
ONE_CALLER(int, stat64, (Path p, void* st), (p, st))
#pragma GCC diagnostic pop
ONE_CALLER(int, lstat, (Path p, void* st), (p, st))
ONE_CALLER(int, lstat64, (Path p, void* st), (p, st))
ONE_CALLER(int, __xstat, (int v, Path p, void* st), (v, p, st))
ONE_CALLER(int, __xstat64, (int v, Path p, void* st), (v, p, st))
ONE_CALLER(int, __lxstat, (int v, Path p, void* st), (v, p, st))
ONE_CALLER(int, __lxstat64, (int v, Path p, void* st), (v, p, st))
ONE_CALLER(int, fstatat, (int dir, Path p, void* st, int flags), (dir, p, st, flags))
ONE_CALLER(int, fstatat64, (int dir, Path p, void* st, int flags), (dir, p, st, flags))
ONE_CALLER(int, statx, (int dir, Path p, int flags, unsigned mask, void* st),
           (dir, p, flags, mask, st))
ONE_CALLER(int, statfs, (Path p, void* st), (p, st))
ONE_CALLER(int, statfs64, (Path p, void* st), (p, st))
ONE_CALLER(int, fstatfs, (int fd, void* st), (fd, st))
ONE_CALLER(int, fstatfs64, (int fd, void* st), (fd, st))
ONE_CALLER(ssize_t, getxattr, (Path p, const char* name, void* value, size_t size),
           (p, name, value, size))
ONE_CALLER(ssize_t, lgetxattr, (Path p, const char* name, void* value, size_t size),
           (p, name, value, size))
ONE_CALLER(ssize_t, readlink, (Path p, char* text, size_t size), (p, text, size))
ONE_CALLER(ssize_t, readlinkat, (int dir, Path p, char* text, size_t size),
           (dir, p, text, size))
ONE_CALLER(ssize_t, __readlinkat_chk, (int dir, Path p, char* text, size_t size, size_t room),
           (dir, p, text, size, room))
ONE_CALLER(char*, realpath, (Path p, char* resolved), (p, resolved))
ONE_CALLER(char*, __realpath_chk, (Path p, char* resolved, size_t room), (p, resolved, room))
ONE_CALLER(char*, canonicalize_file_name, (Path p), (p))
ONE_CALLER(char*, getcwd, (char* text, size_t size), (text, size))
ONE_CALLER(char*, __getcwd_chk, (char* text, size_t size, size_t room), (text, size, room))
ONE_CALLER(int, inotify_add_watch, (int fd, Path p, uint32_t mask), (fd, p, mask))
ONE_CALLER(int, socket, (int domain, int type, int protocol), (domain, type, protocol))
ONE_CALLER(int, bind, (int fd, const void* address, unsigned length), (fd, address, length))
ONE_CALLER(int, connect, (int fd, const void* address, unsigned length), (fd, address, length))

// Descriptors, which umockdev looks up in its table of devices.
ONE_CALLER(int, close, (int fd), (fd))
ONE_CALLER(int, fclose, (void* stream), (stream))
ONE_CALLER(int, isatty, (int fd), (fd))
ONE_CALLER(ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
ONE_CALLER(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
ONE_CALLER(char*, fgets, (char* text, int size, void* stream), (text, size, stream))
ONE_CALLER(size_t, fread, (void* data, size_t size, size_t count, void* stream),
           (data, size, count, stream))
ONE_CALLER(size_t, fwrite, (const void* data, size_t size, size_t count, void* stream),
           (data, size, count, stream))
ONE_CALLER(ssize_t, recv, (int fd, void* data, size_t size, int flags), (fd, data, size, flags))
ONE_CALLER(ssize_t, send, (int fd, const void* data, size_t size, int flags),
           (fd, data, size, flags))
ONE_CALLER(ssize_t, recvmsg, (int fd, void* message, int flags), (fd, message, flags))

// The variadic ones take their one optional word along: the mode of a
// creating open, the argument of an ioctl.
#define ONE_CALLER_OPEN(name)                                                          \
    extern "C" __attribute__((visibility("default"))) int name(Path p, int flags, ...) { \
        static const auto real = next<int (*)(Path, int, ...)>(#name);                 \
        va_list args;                                                                  \
        va_start(args, flags);                                                         \
        const unsigned mode = modeOf(flags, args);                                     \
        va_end(args);                                                                  \
        InUmockdev lock;                                                               \
        return real(p, flags, mode);                                                   \
    }

#define ONE_CALLER_OPENAT(name)                                                  \
    extern "C" __attribute__((visibility("default"))) int name(int dir, Path p, int flags, \
                                                               ...) {                     \
        static const auto real = next<int (*)(int, Path, int, ...)>(#name);              \
        va_list args;                                                                    \
        va_start(args, flags);                                                           \
        const unsigned mode = modeOf(flags, args);                                       \
        va_end(args);                                                                    \
        InUmockdev lock;                                                                 \
        return real(dir, p, flags, mode);                                                \
    }

ONE_CALLER_OPEN(open)
ONE_CALLER_OPEN(open64)
ONE_CALLER_OPENAT(openat)
ONE_CALLER_OPENAT(openat64)

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    InUmockdev lock;
    return real(fd, request, argument);
}
