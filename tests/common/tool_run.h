// One run of a program to its end, and the runs of the built service tool
// against a chosen service manager socket.
#pragma once

#include "child_process.h"

#include <functional>
#include <string>
#include <vector>

namespace testcommon {

// What one run left.
struct Outcome {
    std::string out;  // standard output, or both streams when run on one pipe
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it; 0 when it exited or was still running
};

// Runs argv with options and waits (at most 10 s) for it to end; one still
// running then is killed. done, if given, is asked with the standard output
// so far after every read of the pipes (it may pace them); once it says true
// the program is killed.
using Done = std::function<bool(const std::string& out)>;
Outcome runProgram(const std::vector<std::string>& argv, const ChildProcess::Options& options,
                   const Done& done = nullptr);

// Runs build/bin/service (as argv[0] "service") with the arguments. errors
// is kPipe for a stream of its own, kStdout for both streams in out.
// beforeExec and done as for runProgram.
Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                ErrorStream errors = ErrorStream::kPipe, std::function<void()> beforeExec = nullptr,
                const Done& done = nullptr);

// Runs the tool until its standard output holds at least the length of
// `expected` (or 10 s pass), then kills it and returns what it wrote.
Outcome runToolUntil(const std::vector<std::string>& args, const std::string& socketPath,
                     const std::string& expected);

}  // namespace testcommon
