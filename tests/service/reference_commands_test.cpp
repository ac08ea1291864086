// What a listing asks of the driver's reference counts: each lookup's reply
// buffer holds the found handle's reference until its descriptor query is
// answered, so the tool takes and drops no reference per listed service.
// Those commands ride on the next write and cost no system call, so the
// benchmarks' counts cannot see them; a preloaded counter of the commands
// in the write buffers (binder_command_counter.cpp) does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace servicetest {
namespace {

using testcommon::binPath;
using testcommon::managerAt;
using testcommon::onBinderDriver;
using testcommon::runProgram;
using testcommon::TempDir;

// The counter's "NAME COUNT" lines of one `service list` over count
// services, or empty when the run failed.
std::string referenceCommandsOfListing(int count) {
    World world({"--many", std::to_string(count), "svc.", "echo", "x.IListed"});
    EXPECT_TRUE(world.ok()) << world.error();
    TempDir dir;
    const std::string countsPath = dir.path() + "/counts";
    std::vector<std::string> environment = managerAt(world.socketPath());
    // The loader splits LD_PRELOAD at blanks, which the build's path may
    // hold: the counter goes by its name, found in its folder, and the
    // library path is split only at ':' and ';'.
    const std::string counter = ZILODEC_BINDER_COMMAND_COUNTER;
    const size_t slash = counter.rfind('/');
    std::string libraryPath = counter.substr(0, slash);
    const char* inherited = getenv("LD_LIBRARY_PATH");
    if (inherited != nullptr && *inherited != '\0') libraryPath += std::string(":") + inherited;
    environment.push_back("LD_PRELOAD=" + counter.substr(slash + 1));
    environment.push_back("LD_LIBRARY_PATH=" + libraryPath);
    environment.push_back("BINDER_COMMAND_COUNTS=" + countsPath);
    const Outcome outcome = runProgram(
        {"service", "list"}, {binPath("service"), environment, nullptr, testcommon::ErrorStream::kPipe});
    EXPECT_EQ(outcome.status, 0) << count << ": " << outcome.err;
    EXPECT_EQ(outcome.out.rfind("Found " + std::to_string(count) + " services:\n", 0), 0u) << count;
    std::ifstream file(countsPath);
    std::stringstream counts;
    counts << file.rdbuf();
    return counts.str();
}

TEST(ListingOnTheDriver, TakesAndDropsNoReferencePerListedService) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded, ahead of the counter's "
                    "preload; the normal build judges this";
#endif
    if (!onBinderDriver()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
    const std::string none = "BC_INCREFS 0\nBC_ACQUIRE 0\nBC_RELEASE 0\nBC_DECREFS 0\n";
    for (int count : {1, 200}) {
        EXPECT_EQ(referenceCommandsOfListing(count), none) << count << " services";
    }
}

}  // namespace
}  // namespace servicetest
