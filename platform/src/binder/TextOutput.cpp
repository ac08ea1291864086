// aout and aerr, gathered as TextOutput.h says; what they hold also goes out
// before a fork and at exit() or quick_exit(), and after that last flush
// output is written at once. A write that fails for good is told once on
// standard error and the stream drops its output from then on, as a closed
// file would; a process whose standard output failed ends with status 1, as
// coreutils' tools do.
#include <binder/TextOutput.h>

#include "Streams.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <unistd.h>

namespace android {

namespace {

// Room for many lines; a larger print is written directly.
constexpr size_t kBufferBytes = 16384;

// Zero-initialized, so they take no room in the program file.
char gBuffers[2][kBufferBytes];

// One lock for both streams: the hand-over between them is part of the order.
std::mutex gLock;

// gLock, unless the process has only ever had one thread: then there is
// nobody to keep out, and the pieces of a listing's lines cost no atomic
// operations.
std::unique_lock<std::mutex> lockUnlessSingleThreaded() {
    std::unique_lock<std::mutex> lock(gLock, std::defer_lock);
    if (!__libc_single_threaded) lock.lock();
    return lock;
}

// Every member but print is called with gLock held.
struct FdTextOutput final : TextOutput {
    constexpr FdTextOutput(int fd, const char* fileName, char* buffer)
        : mFd(fd), mFileName(fileName), mBuffer(buffer) {}

    status_t print(const char* txt, size_t len) override;
    status_t flush() {
        if (mUsed == 0) return OK;
        const size_t used = mUsed;
        mUsed = 0;
        return writeOut(mBuffer, used);
    }
    status_t writeOut(const char* txt, size_t len);
    void reportFailure(int error);

    const int mFd;
    const char* const mFileName;
    char* const mBuffer;  // kBufferBytes
    bool mWriteThrough = false;
    status_t mFailure = OK;  // -errno once a write has failed for good
    size_t mUsed = 0;
};

// The streams are never destroyed, so that destructors of other static
// objects may still write; they are constant-initialized, so that other
// static initializers may already write.
union Streams {
    constexpr Streams()
        : both{{STDOUT_FILENO, "standard output", gBuffers[0]},
               {STDERR_FILENO, "standard error", gBuffers[1]}} {}
    ~Streams() {}
    FdTextOutput both[2];
};

Streams gStreams;
FdTextOutput& gOut = gStreams.both[0];
FdTextOutput& gErr = gStreams.both[1];

status_t flushBoth() {
    const status_t out = gOut.flush();
    const status_t err = gErr.flush();
    return out != OK ? out : err;
}

status_t FdTextOutput::print(const char* txt, size_t len) {
    const auto lock = lockUnlessSingleThreaded();
    (this == &gOut ? gErr : gOut).flush();
    if (mFailure != OK) return mFailure;
    if (len == 0) return OK;
    if (mWriteThrough) return writeOut(txt, len);
    if (len > kBufferBytes - mUsed) {
        flush();
        if (mFailure != OK) return mFailure;
        if (len >= kBufferBytes) return writeOut(txt, len);
    }
    memcpy(mBuffer + mUsed, txt, len);
    mUsed += len;
    return OK;
}

// Writes all of txt, waiting for the descriptor while it is full.
status_t FdTextOutput::writeOut(const char* txt, size_t len) {
    while (len > 0 && mFailure == OK) {
        const ssize_t n = ::write(mFd, txt, len);
        if (n > 0) {
            txt += n;
            len -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {mFd, POLLOUT, 0};
            // POLLERR or POLLHUP end the wait too; the next write tells why.
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
        } else if (n == 0 || errno != EINTR) {
            reportFailure(n < 0 ? errno : EIO);  // a write of nothing would never end
        }
    }
    return mFailure;
}

void FdTextOutput::reportFailure(int error) {
    mFailure = -error;
    mUsed = 0;
    char message[256];
    snprintf(message, sizeof message, "%s: cannot write to %s: %s\n", program_invocation_short_name,
             mFileName, strerror(error));
    const size_t length = strlen(message);
    // The report is the one line that goes out on standard error at once,
    // even when standard error itself is what failed.
    if (this != &gErr && gErr.mFailure == OK) {
        gErr.writeOut(message, length);
        return;
    }
    ssize_t ignored = ::write(STDERR_FILENO, message, length);
    (void)ignored;
}

// Runs at quick_exit, and after main's return or exit() once the C++
// destructors of the program and its libraries have run (they may still
// write). A run whose result never reached standard output has failed,
// whatever status it chose.
__attribute__((destructor)) void flushAtExit() {
    std::lock_guard<std::mutex> lock(gLock);
    flushBoth();
    gOut.mWriteThrough = true;
    gErr.mWriteThrough = true;
    if (gOut.mFailure != OK) _exit(1);
}

// A fork copies what the streams hold; written first, it goes out once.
void lockAndFlushBeforeFork() {
    gLock.lock();
    flushBoth();
}
void unlockAfterFork() { gLock.unlock(); }

__attribute__((constructor)) void registerFlushPoints() {
    at_quick_exit(flushAtExit);
    pthread_atfork(lockAndFlushBeforeFork, unlockAfterFork, unlockAfterFork);
}

}  // namespace

namespace streams {

status_t flushBeforeCall() {
    const auto lock = lockUnlessSingleThreaded();
    return flushBoth();
}

void complain(const char* format, ...) {
    char line[512] = "binder: ";
    constexpr size_t kPrefix = 8;
    va_list args;
    va_start(args, format);
    vsnprintf(line + kPrefix, sizeof line - kPrefix - 1, format, args);
    va_end(args);
    size_t len = strlen(line);
    line[len++] = '\n';  // a cut line still ends: room for it was kept
    // After what the program printed before it, and out before anything
    // that follows: a daemon's own lines go to descriptor 2 directly.
    std::lock_guard<std::mutex> lock(gLock);
    gOut.flush();
    if (gErr.flush() == OK) gErr.writeOut(line, len);
}

}  // namespace streams

TextOutput& aout = gStreams.both[0];
TextOutput& aerr = gStreams.both[1];

void flushTextOutput() { (void)streams::flushBeforeCall(); }

TextOutput& operator<<(TextOutput& to, const char* str) {
    if (str) to.print(str, strlen(str));
    return to;
}

// A number's digits fit in the string's own room: no allocation.
TextOutput& operator<<(TextOutput& to, uint32_t value) {
    return to << std::to_string(value).c_str();
}

TextOutput& operator<<(TextOutput& to, int32_t value) {
    return to << std::to_string(value).c_str();
}

}  // namespace android
