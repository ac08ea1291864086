/*
 * Brings up the manager before the fixture services that are given its socket, and stops at the
 * first failure, whose text becomes the world's error.
 */
#include "harness.h"

namespace servicetest {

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
    // Reverses the start order, so the manager outlasts the process that was started against it.
    mFixture.stop();
    mServiceManager.stop();
}

NoWorld::NoWorld() : mSocketPath(mDir.path() + "/nobody-listens.sock") {}

}  // namespace servicetest
