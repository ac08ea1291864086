// One run of the built service tool against a chosen service manager socket.
#pragma once

#include "child_process.h"

#include <string>
#include <vector>

namespace testcommon {

// What one run of the tool left.
struct Outcome {
    std::string out;  // standard output, or both streams when run on one pipe
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit by itself
};

// Runs build/bin/service (as argv[0] "service") with the arguments and waits
// (at most 10 s) for it to end; one still running then is killed. errors is
// kPipe for a stream of its own, kStdout for both streams in out.
Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                ErrorStream errors = ErrorStream::kPipe);

// Runs the tool until its standard output holds at least the length of
// `expected` (or 10 s pass), then kills it and returns what it wrote.
Outcome runToolUntil(const std::vector<std::string>& args, const std::string& socketPath,
                     const std::string& expected);

}  // namespace testcommon
