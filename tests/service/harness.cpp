#include "harness.h"

#include <signal.h>
#include <sys/wait.h>

namespace servicetest {
namespace {

using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::Clock;
using testcommon::ErrorStream;
using testcommon::kDeadline;

// SERVICEMANAGER_SOCKET pointing at our manager, in place of any we have.
std::vector<std::string> managerAt(const std::string& socketPath) {
    return {"SERVICEMANAGER_SOCKET=" + socketPath};
}

// The exit status in a wait status, or -1 when it did not exit by itself.
int exitStatus(int wstatus) { return wstatus != -1 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

}  // namespace

bool Daemon::start(const std::vector<std::string>& args, const std::string& socketPath) {
    const std::string program = binPath(args[0].c_str());
    if (!mChild.start(args, {program, managerAt(socketPath), nullptr})) {
        mError = "cannot start " + program;
        return false;
    }
    if (!mChild.waitForLine("ready")) {
        mError = args[0] + " did not print ready; it printed: " + mChild.output();
        return false;
    }
    return true;
}

// The pipe stays open until the child is gone, so that the daemon never
// writes to a closed pipe.
void Daemon::stop() { mChild.stop(SIGTERM); }

World::World(const std::vector<std::string>& fixtureServices) {
    if (mDir.path().empty()) {
        mError = "mkdtemp failed";
        return;
    }
    mSocketPath = mDir.path() + "/servicemanager.sock";
    if (!mServiceManager.start({"servicemanager"}, mSocketPath)) {
        mError = mServiceManager.error();
        return;
    }
    std::vector<std::string> args = {"fixture-service"};
    args.insert(args.end(), fixtureServices.begin(), fixtureServices.end());
    if (!mFixture.start(args, mSocketPath)) mError = mFixture.error();
}

World::~World() {
    mFixture.stop();
    mServiceManager.stop();
}

NoWorld::NoWorld() : mSocketPath(mDir.path() + "/nobody-listens.sock") {}

static Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                       bool onePipe, const std::string* expectedOut) {
    Outcome outcome;
    std::vector<std::string> argv = {"service"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool;
    const ErrorStream errors = onePipe ? ErrorStream::kStdout : ErrorStream::kPipe;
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

Outcome runService(const std::vector<std::string>& args, const std::string& socketPath,
                   bool onePipe) {
    return runTool(args, socketPath, onePipe, nullptr);
}

Outcome runServiceUntil(const std::vector<std::string>& args, const std::string& socketPath,
                        const std::string& expected) {
    return runTool(args, socketPath, false, &expected);
}

}  // namespace servicetest
