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

}  // namespace
}  // namespace servicetest
