// Runs the built programs as child processes: a private service manager with
// fixture services, and the service tool against it. Every child is killed
// and reaped on every path.
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <string>
#include <vector>

namespace servicetest {

// The outcome of one run of the tool.
struct Outcome {
    std::string out;  // standard output, or both streams when run on one pipe
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit by itself
};

// A child that prints "ready" once it serves, and is stopped with SIGTERM.
class Daemon {
public:
    Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon() { stop(); }

    // Starts the program and waits (up to a deadline) for its "ready" line.
    // On failure, error() says why.
    bool start(const std::vector<std::string>& args, const std::string& socketPath);
    void stop();
    const std::string& error() const { return mError; }

private:
    testcommon::ChildProcess mChild;
    std::string mError;
};

// A service manager and one fixture-service process serving the given
// MODE NAME DESCRIPTOR triples, on a socket of their own.
class World {
public:
    explicit World(const std::vector<std::string>& fixtureServices);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool ok() const { return mError.empty(); }
    const std::string& error() const { return mError; }
    const std::string& socketPath() const { return mSocketPath; }

private:
    testcommon::TempDir mDir;
    std::string mSocketPath;
    Daemon mServiceManager;
    Daemon mFixture;
    std::string mError;
};

// A socket path in a fresh folder where nothing listens.
class NoWorld {
public:
    NoWorld();
    const std::string& socketPath() const { return mSocketPath; }

private:
    testcommon::TempDir mDir;
    std::string mSocketPath;
};

// Runs build/bin/service (as argv[0] "service") with the arguments and waits
// for it to end, up to a deadline. With onePipe, both streams go to out.
Outcome runService(const std::vector<std::string>& args, const std::string& socketPath,
                   bool onePipe);

// Runs the tool until its standard output holds at least the length of
// `expected` (or the deadline passes), then kills it and returns what it wrote.
Outcome runServiceUntil(const std::vector<std::string>& args, const std::string& socketPath,
                        const std::string& expected);

}  // namespace servicetest
