// Preloaded into a program that talks to the kernel's binder driver: counts
// the reference commands (BC_INCREFS, BC_ACQUIRE, BC_RELEASE, BC_DECREFS)
// that it sends in the write halves of its BINDER_WRITE_READ calls, and at
// its exit writes them to the file that BINDER_COMMAND_COUNTS names, one
// "NAME COUNT" line each. Such a command rides on the next write of the
// process and costs no system call of its own, so only the buffers show it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/android/binder.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Counted {
    uint32_t command;
    const char* name;
    std::atomic<unsigned long> count;
};

Counted gCounted[] = {
    {BC_INCREFS, "BC_INCREFS", {0}},
    {BC_ACQUIRE, "BC_ACQUIRE", {0}},
    {BC_RELEASE, "BC_RELEASE", {0}},
    {BC_DECREFS, "BC_DECREFS", {0}},
};

// Walks the commands not yet consumed: a command word, then _IOC_SIZE of
// it in payload; one cut short ends the walk.
void countCommands(const binder_write_read* bwr) {
    const auto* at = reinterpret_cast<const uint8_t*>(uintptr_t(bwr->write_buffer));
    size_t pos = size_t(bwr->write_consumed);
    const size_t end = size_t(bwr->write_size);
    while (at != nullptr && pos + sizeof(uint32_t) <= end) {
        uint32_t command;
        memcpy(&command, at + pos, sizeof command);
        pos += sizeof command + _IOC_SIZE(command);
        if (pos > end) break;
        for (Counted& counted : gCounted) {
            if (counted.command == command) counted.count++;
        }
    }
}

__attribute__((destructor)) void writeCounts() {
    const char* path = getenv("BINDER_COMMAND_COUNTS");
    if (path == nullptr) return;
    char text[256];
    size_t length = 0;
    for (const Counted& counted : gCounted) {
        length += size_t(snprintf(text + length, sizeof text - length, "%s %lu\n", counted.name,
                                  counted.count.load()));
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, text, length) != ssize_t(length)) unlink(path);
    close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == BINDER_WRITE_READ && argument != nullptr) {
        countCommands(static_cast<const binder_write_read*>(argument));
    }
    return next(fd, request, argument);
}
