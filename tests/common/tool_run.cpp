#include "tool_run.h"

#include "daemon.h"

#include <csignal>
#include <sys/wait.h>

namespace testcommon {

namespace {

// The exit status in a wait status, or -1 when it did not exit by itself.
int exitStatus(int wstatus) { return wstatus != -1 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

}  // namespace

Outcome runProgram(const std::vector<std::string>& argv, const ChildProcess::Options& options,
                   const Done& done) {
    Outcome outcome;
    ChildProcess child;
    if (!child.start(argv, options)) return outcome;

    const auto deadline = Clock::now() + kDeadline;
    bool enough = false;
    child.readOutput(deadline, [&] {
        enough = done && done(child.output());
        return enough;
    });
    if (enough) child.signal(SIGKILL);
    const int wstatus = child.waitExit(deadline);
    if (wstatus == -1) child.stop(SIGKILL);
    outcome.status = exitStatus(wstatus);
    // A kill of ours is not the program's own end.
    if (wstatus != -1 && !enough && WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
    // The child is gone: whatever it still wrote is read without waiting.
    child.readOutput(Clock::now() + std::chrono::seconds(1));
    outcome.out = child.output();
    outcome.err = child.errors();
    return outcome;
}

Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                ErrorStream errors, std::function<void()> beforeExec, const Done& done) {
    std::vector<std::string> argv = {"service"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {binPath("service"), managerAt(socketPath), std::move(beforeExec), errors},
                      done);
}

Outcome runToolUntil(const std::vector<std::string>& args, const std::string& socketPath,
                     const std::string& expected) {
    return runTool(args, socketPath, ErrorStream::kPipe, nullptr,
                   [&expected](const std::string& out) { return out.size() >= expected.size(); });
}

}  // namespace testcommon
