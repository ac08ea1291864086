// The hooks the text streams install, and what holds without them.
#include "StreamHooks.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace android {
namespace streams {

namespace {

status_t flushNothing() { return OK; }

void writeLine(const char* line, size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(STDERR_FILENO, line, len);
        if (n <= 0) return;  // standard error is gone: there is nobody to tell
        line += n;
        len -= size_t(n);
    }
}

// Installed before main, by a constructor of the streams; read from any thread.
std::atomic<status_t (*)()> gFlush{flushNothing};
std::atomic<void (*)(const char*, size_t)> gComplain{writeLine};

}  // namespace

void install(const Hooks& hooks) {
    gFlush = hooks.flush;
    gComplain = hooks.complain;
}

status_t flushBeforeCall() { return gFlush.load()(); }

void complain(const char* format, ...) {
    char line[512] = "binder: ";
    constexpr size_t kPrefix = 8;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line + kPrefix, sizeof line - kPrefix - 1, format, args);
    va_end(args);
    if (n < 0) return;
    // A cut line still ends the line.
    size_t len = kPrefix + std::min(size_t(n), sizeof line - kPrefix - 2);
    line[len++] = '\n';
    gComplain.load()(line, len);
}

}  // namespace streams
}  // namespace android
