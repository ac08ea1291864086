#include "sanitizer_reports.h"

#include "file_copy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testcommon {

namespace {

// Each runtime reads its own variable; log_path makes it write
// <folder>/report.<pid> instead of standard error.
const char* const kOptionVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                                        "LSAN_OPTIONS"};
const char kReportPrefix[] = "report.";

std::string valueOf(const std::vector<std::string>& overrides, const std::string& name) {
    const std::string key = name + "=";
    for (const std::string& o : overrides) {
        if (o.compare(0, key.size(), key) == 0) return o.substr(key.size());
    }
    const char* inherited = getenv(name.c_str());
    return inherited != nullptr ? inherited : "";
}

bool isReport(const char* name) { return strncmp(name, kReportPrefix, strlen(kReportPrefix)) == 0; }

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The report files in folder, by full path.
std::vector<std::string> reportFiles(const std::string& folder) {
    std::vector<std::string> files;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        if (isReport(e->d_name)) files.push_back(folder + "/" + e->d_name);
    }
    closedir(d);
    return files;
}

// The runtimes split their options at blanks, ':' and ',' but not inside a
// quoted value, so a path (a TMPDIR, a checkout) may hold any of them.
bool splitsOptions(char c) { return c != '\0' && strchr(" :,\t\n\r", c) != nullptr; }

std::vector<std::string> splitOptions(const std::string& options) {
    std::vector<std::string> result;
    std::string option;
    char quote = 0;
    for (char c : options) {
        if (quote == 0 && splitsOptions(c)) {
            if (!option.empty()) result.push_back(option);
            option.clear();
            continue;
        }
        if (c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        }
        option += c;
    }
    if (!option.empty()) result.push_back(option);
    return result;
}

std::string quoted(const std::string& value) {
    const char quote = value.find('"') == std::string::npos ? '"' : '\'';
    return quote + value + quote;
}

std::string unquoted(const std::string& value) {
    const bool isQuoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                          value.back() == value[0];
    return isQuoted ? value.substr(1, value.size() - 2) : value;
}

}  // namespace

// A runtime that cannot read its suppressions file ends the program at
// once, and a child that became another user may not reach the one in a
// private checkout: each option suppressions=PATH names a copy in the report
// folder instead.
std::string SanitizerReports::reachableOptions(const std::string& variable,
                                              const std::string& options) const {
    static const char kKey[] = "suppressions=";
    std::string result;
    int copies = 0;
    for (std::string option : splitOptions(options)) {
        if (option.compare(0, strlen(kKey), kKey) == 0) {
            const std::string copy =
                folder() + "/" + variable + ".suppressions." + std::to_string(copies++);
            if (copyFile(unquoted(option.substr(strlen(kKey))), copy, 0644)) {
                option = kKey + quoted(copy);
            }
        }
        result += (result.empty() ? "" : ":") + option;
    }
    return result;
}

std::vector<std::string> SanitizerReports::environment(
    const std::vector<std::string>& overrides) const {
    std::vector<std::string> env;
    for (const std::string& o : overrides) {
        bool sanitizer = false;
        for (const char* name : kOptionVariables) {
            sanitizer = sanitizer || o.compare(0, strlen(name) + 1, std::string(name) + "=") == 0;
        }
        if (!sanitizer) env.push_back(o);
    }
    if (folder().empty()) return overrides;
    for (const char* name : kOptionVariables) {
        std::string options = reachableOptions(name, valueOf(overrides, name));
        if (!options.empty()) options += ":";
        env.push_back(std::string(name) + "=" + options + "log_path=" + quoted(folder() + "/report"));
    }
    return env;
}

void SanitizerReports::check(const std::string& who) const {
    for (const std::string& file : reportFiles(folder())) {
        ADD_FAILURE() << who << " wrote a sanitizer report (" << file << "):\n" << contents(file);
        unlink(file.c_str());
    }
}

}  // namespace testcommon
