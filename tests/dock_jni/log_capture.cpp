/*
 * Replaces the log function for the test binary: each call is formatted and appended to one
 * process-wide list under a mutex, and takeLogRecords() hands that list to the test.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace docktest {

namespace {

std::mutex gMutex;
std::vector<LogRecord> gRecords;

// Makes line ends visible in failure messages, where records may differ only by a trailing line
// feed.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
    return out << "{" << record.priority << ", " << (record.tag ? "\"" + *record.tag + "\"" : "null")
               << ", \"" << escaped(record.text) << "\"}";
}

std::vector<LogRecord> takeLogRecords() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<LogRecord> records;
    // Swapping under the lock empties the shared list, so no record is returned twice.
    records.swap(gRecords);
    return records;
}

LogRecord batteryError(const std::string& text) {
    return {6, std::string("ZilodecDockBatteryHandler"), text};
}

}  // namespace docktest

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Measuring uses up a va_list, so it works on a copy and leaves args for the real formatting.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // One byte more for the terminating null, cut off again below: "i-4" needs 4 bytes and ends
    // with size 3. A formatting error gives an empty text.
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    va_end(args);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);

    std::lock_guard<std::mutex> lock(docktest::gMutex);
    docktest::gRecords.push_back(
        {prio, tag != nullptr ? std::optional<std::string>(tag) : std::nullopt, text});
    return 1;
}
