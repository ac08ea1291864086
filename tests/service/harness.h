// The world the tool's end-to-end tests run in: a private service manager
// with fixture services on a socket of their own, or a socket where nobody
// listens. Every child is stopped and reaped on every path.
#pragma once

#include "daemon.h"
#include "temp_dir.h"
#include "tool_run.h"

#include <string>
#include <vector>

namespace servicetest {

using testcommon::ErrorStream;
using testcommon::Outcome;
using testcommon::runTool;
using testcommon::runToolUntil;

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
    testcommon::Daemon mServiceManager;
    testcommon::Daemon mFixture;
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

}  // namespace servicetest
