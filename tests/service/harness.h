// The world the tool's end-to-end tests run in: a private service manager
// with fixture services on a socket of their own, or a socket where nobody
// listens. Every child is stopped and reaped on every path.
#pragma once

#include "daemon.h"
#include "temp_dir.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <memory>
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

// A suite whose cases share one World, serving kFixtureServices, started
// before its first case and stopped after its last; every case fails at
// once when that world did not come up. Base is the suite's gtest base.
template <const std::vector<std::string>& kFixtureServices, class Base = ::testing::Test>
class SharedWorld : public Base {
protected:
    static void SetUpTestSuite() { world = std::make_unique<World>(kFixtureServices); }
    static void TearDownTestSuite() { world.reset(); }
    void SetUp() override { ASSERT_TRUE(world->ok()) << world->error(); }

    static std::unique_ptr<World> world;
};

template <const std::vector<std::string>& kFixtureServices, class Base>
std::unique_ptr<World> SharedWorld<kFixtureServices, Base>::world;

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
