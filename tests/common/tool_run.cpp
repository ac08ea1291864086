#include "tool_run.h"

#include "daemon.h"

#include <csignal>
#include <sys/wait.h>

namespace testcommon {

namespace {

// The exit status in a wait status, or -1 when it did not exit by itself.
int exitStatus(int wstatus) { return wstatus != -1 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

Outcome run(const std::vector<std::string>& args, const std::string& socketPath,
            ErrorStream errors, const std::string* expectedOut) {
    Outcome outcome;
    std::vector<std::string> argv = {"service"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool;
    if (!tool.start(argv, {binPath("service"), managerAt(socketPath), nullptr, errors})) {
        return outcome;
    }

    const auto deadline = Clock::now() + kDeadline;
    tool.readOutput(deadline, [&] {
        return expectedOut != nullptr && tool.output().size() >= expectedOut->size();
    });
    if (expectedOut != nullptr) tool.signal(SIGKILL);
    const int wstatus = tool.waitExit(deadline);
    if (wstatus == -1) tool.stop(SIGKILL);
    outcome.status = exitStatus(wstatus);
    // The child is gone: whatever it still wrote is read without waiting.
    tool.readOutput(Clock::now() + std::chrono::seconds(1));
    outcome.out = tool.output();
    outcome.err = tool.errors();
    return outcome;
}

}  // namespace

Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                ErrorStream errors) {
    return run(args, socketPath, errors, nullptr);
}

Outcome runToolUntil(const std::vector<std::string>& args, const std::string& socketPath,
                     const std::string& expected) {
    return run(args, socketPath, ErrorStream::kPipe, &expected);
}

}  // namespace testcommon
