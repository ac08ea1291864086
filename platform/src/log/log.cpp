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
    static const char kLetters[] = "VDIWEF";
    if (prio < ANDROID_LOG_VERBOSE || prio > ANDROID_LOG_FATAL) return '?';
    return kLetters[prio - ANDROID_LOG_VERBOSE];
}

std::string formatMessage(const char* fmt, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The whole record goes out in one write so that lines from several
// threads or processes sharing the stream do not interleave.
int writeRecord(const std::string& record) {
    size_t done = 0;
    while (done < record.size()) {
        ssize_t n = write(STDERR_FILENO, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = formatMessage(fmt, args);
    va_end(args);

    std::string record;
    record += priorityLetter(prio);
    record += '/';
    if (tag != nullptr) record += tag;
    record += ": ";
    record += message;
    if (message.empty() || message.back() != '\n') record += '\n';
    return writeRecord(record);
}
