// Captures the library's log records in the test binary itself: this
// __android_log_print interposes over the one in liblog.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace docktest {

struct LogRecord {
    int priority;
    std::optional<std::string> tag;  // nullopt for a null tag
    std::string text;                // as formatted, with its own line ends

    bool operator==(const LogRecord& other) const {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, const LogRecord& record);

// Returns the records logged since the last call, and forgets them.
std::vector<LogRecord> takeLogRecords();

// The record the dock battery side logs at error priority.
LogRecord batteryError(const std::string& text);

}  // namespace docktest
