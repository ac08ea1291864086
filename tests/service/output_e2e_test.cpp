// The tool's output where its standard output is hard to write to: a
// non-blocking pipe that is read slowly, and files that refuse every write.
#include <gtest/gtest.h>

#include <binder/Parcel.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <functional>
#include <string>

#include "Wire.h"
#include "harness.h"
#include "output_hooks.h"
#include "parcel_text.h"

namespace servicetest {
namespace {

using testcommon::readSlowly;
using testcommon::stdoutNonBlocking;
using testcommon::stdoutOnDevFull;
using testcommon::stdoutOnPipeWithoutReader;

class HardOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new World({"echo", "alpha", "x.IAlpha", "echo", "beta", "x.IBeta"}); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(world->ok()) << world->error(); }

    static World* world;
};

World* HardOutput::world = nullptr;

// An echoed string of 61 000 units prints as about 530 000 bytes, several
// times what the pipe holds, so the tool finds it full again and again.
TEST_F(HardOutput, NonBlockingPipeReadSlowlyGetsTheWholeResult) {
    const std::string text(61000, 'w');
    const std::string expected =
        result(echo(1, token(u"x.IAlpha") + s16(std::u16string(text.size(), u'w'))));
    ASSERT_GT(expected.size(), 500000u);
    const Outcome outcome = runTool({"call", "alpha", "1", "s16", text}, world->socketPath(),
                                    ErrorStream::kPipe, stdoutNonBlocking, readSlowly);
    EXPECT_EQ(outcome.out.size(), expected.size());
    EXPECT_TRUE(outcome.out == expected) << "the Result line differs from the reply";
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

struct RefusingOutput {
    const char* name;
    void (*redirect)();
    std::string report;
};

std::ostream& operator<<(std::ostream& os, const RefusingOutput& r) { return os << r.name; }

const RefusingOutput kRefusingOutputs[] = {
    {"DeviceFull", stdoutOnDevFull, "service: cannot write to standard output: No space left on device\n"},
    {"PipeWithoutReader", stdoutOnPipeWithoutReader, "service: cannot write to standard output: Broken pipe\n"},
};

class RefusedOutput : public HardOutput, public ::testing::WithParamInterface<RefusingOutput> {};

// The listing tries to write before every transaction and at the end; the
// failure is told once, and the command's own status stands.
TEST_P(RefusedOutput, IsReportedOnceAndTheListGoesOn) {
    const Outcome outcome =
        runTool({"list"}, world->socketPath(), ErrorStream::kPipe, GetParam().redirect);
    EXPECT_EQ(outcome.err, GetParam().report);
    EXPECT_EQ(outcome.status, 0);
}

std::string refusingName(const ::testing::TestParamInfo<RefusingOutput>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedOutput, ::testing::ValuesIn(kRefusingOutputs), refusingName);

// A service manager that lists one name and then never answers a lookup.
class ManagerThatStallsOnLookups {
public:
    ManagerThatStallsOnLookups() : mPath(mDir.path() + "/stalling.sock") {
        mListen = android::wire::listenUnix(mPath, 4);
        if (mListen >= 0) mThread = std::thread([this] { serveOne(); });
    }
    ~ManagerThatStallsOnLookups() {
        if (mThread.joinable()) mThread.join();
        if (mListen >= 0) close(mListen);
    }
    bool ok() const { return mListen >= 0; }
    const std::string& socketPath() const { return mPath; }

private:
    // Answers PING and LIST, then reads the lookup and holds it until the tool is gone.
    void serveOne() {
        pollfd p{mListen, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return;
        const int fd = accept(mListen, nullptr, nullptr);
        if (fd < 0) return;
        std::vector<uint8_t> request;
        android::Parcel ok;
        ok.writeInt32(0);
        if (android::wire::recvFrame(fd, android::wire::kMaxRequest, &request) &&
            android::wire::sendFrame(fd, ok.data(), ok.dataSize()) &&
            android::wire::recvFrame(fd, android::wire::kMaxRequest, &request)) {
            android::Parcel listing;
            listing.writeInt32(0);
            listing.writeInt32(1);
            listing.writeString16(android::String16("alpha"));
            android::wire::sendFrame(fd, listing.data(), listing.dataSize());
            android::wire::recvFrame(fd, android::wire::kMaxRequest, &request);
            char byte;
            while (read(fd, &byte, 1) > 0) {
            }
        }
        close(fd);
    }

    testcommon::TempDir mDir;
    std::string mPath;
    int mListen = -1;
    std::thread mThread;
};

// What was written before the manager is asked is out while it does not answer.
TEST(StalledManager, ListHeaderIsVisibleBeforeTheLookup) {
    const char* device = getenv("BINDER_DEVICE");
    if (device != nullptr && *device != '\0') {
        GTEST_SKIP() << "the stalling manager speaks the socket protocol; BINDER_DEVICE selects the driver";
    }
    ManagerThatStallsOnLookups manager;
    ASSERT_TRUE(manager.ok());
    const std::string expected = "Found 1 services:\n";
    const Outcome outcome = runToolUntil({"list"}, manager.socketPath(), expected);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.status, -1) << "the tool should still have been waiting";
}

}  // namespace
}  // namespace servicetest
