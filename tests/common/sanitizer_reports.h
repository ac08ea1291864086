// Sanitizer reports of a child process, written to files of their own.
//
// A child's report on its standard error is seen only when the test happens
// to compare that stream, and a daemon's standard error is seen by nobody.
// So every child is told to write its reports into a private folder, and
// once it is reaped any report found there fails the running test with its
// text.
#pragma once

#include "temp_dir.h"

#include <string>
#include <vector>

namespace testcommon {

class SanitizerReports {
public:
    // Reports go to folder instead of this object's own, e.g. one that a
    // child which becomes another user can still write.
    void redirect(const std::string& folder) { mRedirect = folder; }
    // The NAME=value entries of overrides, with every sanitizer's options
    // (from overrides, else from our environment) extended by a log_path
    // into the report folder, and each suppressions file they name replaced
    // by a copy there, which a child that became another user can read too.
    std::vector<std::string> environment(const std::vector<std::string>& overrides) const;
    // Fails the running test once for every report in the folder, naming
    // who wrote it, and removes the reports.
    void check(const std::string& who) const;

private:
    const std::string& folder() const { return mRedirect.empty() ? mDir.path() : mRedirect; }
    std::string reachableOptions(const std::string& variable, const std::string& options) const;

    TempDir mDir;
    std::string mRedirect;
};

}  // namespace testcommon
