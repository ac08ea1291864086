// A built daemon (servicemanager, fixture-service, a test server) as a child
// of the test: started against a chosen service manager socket, awaited at
// its "ready" line, stopped with SIGTERM (then SIGKILL) and reaped on every
// path. And a service manager of the test's own, in a folder of its own.
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testcommon {

class Daemon {
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { stop(); }

    // Starts argv with SERVICEMANAGER_SOCKET=socketPath and waits (at most
    // 10 s) for its "ready" line. argv[0] is a program of the bin folder or
    // a path. beforeExec runs in the child just before exec; environment
    // (NAME=value) adds to the one it inherits. On failure, error() says why.
    bool start(const std::vector<std::string>& argv, const std::string& socketPath,
               std::function<void()> beforeExec = nullptr,
               const std::vector<std::string>& environment = {});
    // Stops it with SIGTERM; one that does not then end with status 0 (or
    // by SIGTERM itself) fails the running test. The wait status, or -1 when it was not
    // running or had to be killed.
    int stop();
    // Ends it at once with SIGKILL, as a crash would; how it ended is not
    // judged, its sanitizer reports still are. The wait status, or -1 when it
    // was not running.
    int kill();
    pid_t pid() const { return mChild.pid(); }
    ChildProcess& child() { return mChild; }
    const std::string& error() const { return mError; }

private:
    ChildProcess mChild;
    std::string mName;
    std::string mError;
};

// servicemanager at sm.sock in a fresh folder, which this process's library
// reaches too; stopped, and the folder removed, when the object goes.
class PrivateManager {
public:
    explicit PrivateManager(Reach reach = Reach::kThisUser) : mDir(reach) {}

    // Points this process's SERVICEMANAGER_SOCKET at the socket and starts
    // the manager there, with environment (NAME=value) added to what it
    // inherits. On failure, error() says why.
    bool start(const std::vector<std::string>& environment = {});
    const std::string& socketPath() const { return mSocketPath; }
    Daemon& daemon() { return mDaemon; }
    const std::string& error() const { return mError; }

private:
    TempDir mDir;
    std::string mSocketPath;
    Daemon mDaemon;
    std::string mError;
};

// SERVICEMANAGER_SOCKET=socketPath, in place of any inherited value.
std::vector<std::string> managerAt(const std::string& socketPath);

// Whether BINDER_DEVICE selects the kernel's driver for the programs.
bool onBinderDriver();
// Where the platform's messages say the manager is: "at SOCKET", or "on
// DEVICE" on the driver.
std::string managerPlace(const std::string& socketPath);

}  // namespace testcommon
