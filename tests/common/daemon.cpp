#include "daemon.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

namespace testcommon {

std::vector<std::string> managerAt(const std::string& socketPath) {
    return {"SERVICEMANAGER_SOCKET=" + socketPath};
}

bool Daemon::start(const std::vector<std::string>& argv, const std::string& socketPath,
                   std::function<void()> beforeExec,
                   const std::vector<std::string>& environment) {
    const std::string& name = argv[0];
    mName = name;
    const std::string program = name.find('/') == std::string::npos ? binPath(name.c_str()) : name;
    std::vector<std::string> variables = managerAt(socketPath);
    variables.insert(variables.end(), environment.begin(), environment.end());
    if (!mChild.start(argv, {program, variables, std::move(beforeExec)})) {
        mError = "cannot start " + program;
        return false;
    }
    if (!mChild.waitForLine("ready")) {
        mError = name + " did not print ready; it printed: " + mChild.output();
        return false;
    }
    return true;
}

// The pipe stays open until the child is gone, so that the daemon never
// writes to a closed pipe. A daemon ends with status 0 on SIGTERM, or by
// SIGTERM itself where it leaves the signal alone; anything else (a
// sanitizer's halt, a crash, a hang) fails the running test. That is how a
// report of UndefinedBehaviorSanitizer beside AddressSanitizer is caught: it
// goes to standard error only, never to the report folder.
int Daemon::stop() {
    if (mChild.pid() <= 0) return -1;
    const int status = mChild.stop(SIGTERM);
    const bool clean = status != -1 && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                                         (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
    if (!clean) {
        ADD_FAILURE() << mName << " did not end cleanly on SIGTERM (wait status " << status
                      << "); its standard error is above";
    }
    return status;
}

int Daemon::kill() {
    if (mChild.pid() <= 0) return -1;
    return mChild.stop(SIGKILL);
}

bool PrivateManager::start(const std::vector<std::string>& environment) {
    if (mDir.path().empty()) {
        mError = "cannot make a folder for the manager's socket";
        return false;
    }
    mSocketPath = mDir.path() + "/sm.sock";
    setenv("SERVICEMANAGER_SOCKET", mSocketPath.c_str(), 1);
    if (mDaemon.start({"servicemanager"}, mSocketPath, nullptr, environment)) return true;
    mError = mDaemon.error();
    return false;
}

bool onBinderDriver() {
    const char* device = getenv("BINDER_DEVICE");
    return device != nullptr && *device != '\0';
}

std::string managerPlace(const std::string& socketPath) {
    return onBinderDriver() ? "on " + std::string(getenv("BINDER_DEVICE")) : "at " + socketPath;
}

}  // namespace testcommon
