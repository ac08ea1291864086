// The platform log on this host: one line per record on standard error,
//   <priority letter>/<tag>: <message>
// with a line end added unless the message already ends in one.
#include <log/log.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Letters for ANDROID_LOG_VERBOSE .. ANDROID_LOG_FATAL; anything outside
// that range has no level of its own and shows as '?'.
char priorityLetter(int prio) {
    if (prio < ANDROID_LOG_VERBOSE || prio > ANDROID_LOG_FATAL) return '?';
    return "VDIWEF"[prio - ANDROID_LOG_VERBOSE];
}

void appendFormatted(std::string* out, const char* fmt, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length <= 0) return;
    const size_t at = out->size();
    out->resize(at + size_t(length) + 1);
    std::vsnprintf(&(*out)[at], size_t(length) + 1, fmt, args);
    out->pop_back();  // vsnprintf's terminating NUL
}

}  // namespace

extern "C" __attribute__((visibility("default")))
int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    std::string record{priorityLetter(prio), '/'};
    if (tag != nullptr) record += tag;
    record += ": ";
    va_list args;
    va_start(args, fmt);
    appendFormatted(&record, fmt, args);
    va_end(args);
    if (record.back() != '\n') record += '\n';
    // The whole record in one write, so that lines from several threads or
    // processes sharing the stream do not interleave.
    size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = write(STDERR_FILENO, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        done += size_t(n);
    }
    return int(done);
}
