// A built program run as a child of the test: standard output (and, if asked,
// standard error) on pipes, killed and reaped when the object goes. A
// sanitizer report the child writes fails the running test once the child is
// reaped.
#pragma once

#include "sanitizer_reports.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testcommon {

using Clock = std::chrono::steady_clock;
// How long any wait for a child lasts at the most: 10 s, or the whole
// seconds in ZILODEC_TEST_DEADLINE where processors are emulated and shared
// (the binder guest sets it).
extern const std::chrono::seconds kDeadline;

// The path of a program built into the project's bin folder.
std::string binPath(const char* program);

// Where the child's standard error goes.
enum class ErrorStream {
    kInherit,  // ours
    kPipe,     // a pipe of its own, read into errors()
    kStdout,   // the standard output pipe, so both streams interleave in output()
};

class ChildProcess {
public:
    struct Options {
        std::string program;                   // the file to run; empty: argv[0]
        std::vector<std::string> environment;  // NAME=value, each replacing an inherited NAME
        // Run in the child just before exec; the environment is already
        // made by then, so changes go in `environment`.
        std::function<void()> beforeExec;
        ErrorStream errors = ErrorStream::kInherit;
        // Where the child's sanitizer reports go; empty: a private folder.
        // A child that drops to another user needs one that user can write.
        std::string reportFolder = {};
    };

    ChildProcess() = default;
    // Starts at once, as start(argv, {"", {}, beforeExec}) does.
    explicit ChildProcess(std::vector<std::string> argv, std::function<void()> beforeExec = nullptr);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started (no pipe, no fork, no exec).
    bool start(const std::vector<std::string>& argv, const Options& options);

    // Reads standard output until a line equal to line appears, for at most 10 s.
    bool waitForLine(const std::string& line);
    // Reads the pipes until each reaches its end, done() says enough, or the
    // deadline passes.
    void readOutput(Clock::time_point deadline, const std::function<bool()>& done = nullptr);
    // Everything read so far from standard output, and from standard error.
    const std::string& output() const { return mOutput; }
    const std::string& errors() const { return mErrors; }

    // Sends sig and waits (at most 10 s) for the exit; the wait status, or -1
    // when it did not end, in which case it is killed with SIGKILL and reaped.
    int stop(int sig);
    // Waits (at most 10 s, or until deadline) for the child to end on its own;
    // the wait status, or -1 with the child still running.
    int waitExit();
    int waitExit(Clock::time_point deadline);
    // Sends sig without waiting.
    void signal(int sig);
    // The child's pid while it has not been reaped, else -1.
    pid_t pid() const { return mPid; }

private:
    void closePipes();
    // The child is gone: its sanitizer reports, if any, fail the test.
    void reaped();

    pid_t mPid = -1;
    int mOut = -1;
    int mErr = -1;
    std::string mOutput;
    size_t mLineStart = 0;  // where waitForLine goes on reading lines
    std::string mErrors;
    std::string mName;  // argv[0], to say whose report it is
    SanitizerReports mReports;
};

// What a symbolic link (such as /proc/PID/fd/N) points at; empty when it
// cannot be read.
std::string linkTarget(const std::string& link);
// Polls (for at most kDeadline) until process pid has a descriptor open on
// target, to know that a child has got that far.
bool waitForOpenFile(pid_t pid, const std::string& target);

}  // namespace testcommon
