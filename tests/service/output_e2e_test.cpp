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
#include <vector>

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

// The first name listed never answers its descriptor query: a listing that
// went on after its output failed would hang there.
const std::vector<std::string> kHardOutputServices = {
    "hangdesc", "a.first", "x.IFirst",  //
    "echo",     "alpha",   "x.IAlpha",  //
    "echo",     "beta",    "x.IBeta",
};

class HardOutput : public SharedWorld<kHardOutputServices> {};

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

const char kFull[] = "service: cannot write to standard output: No space left on device\n";
const char kBroken[] = "service: cannot write to standard output: Broken pipe\n";

struct RefusedRun {
    const char* name;
    std::vector<std::string> args;
    void (*redirect)();
    std::string err;
};

std::ostream& operator<<(std::ostream& os, const RefusedRun& r) { return os << r.name; }

const RefusedRun kRefusedRuns[] = {
    {"ListOnDeviceFull", {"list"}, stdoutOnDevFull, kFull},
    {"ListOnPipeWithoutReader", {"list"}, stdoutOnPipeWithoutReader, kBroken},
    {"CheckOnDeviceFull", {"check", "alpha"}, stdoutOnDevFull, kFull},
    {"CheckOnPipeWithoutReader", {"check", "nobody"}, stdoutOnPipeWithoutReader, kBroken},
    {"CallOnDeviceFull", {"call", "alpha", "1", "i32", "5"}, stdoutOnDevFull, kFull},
    {"CallOnPipeWithoutReader", {"call", "alpha", "1"}, stdoutOnPipeWithoutReader, kBroken},
    // The complaint, the transaction, then the Result line fails: no usage
    // text follows, and the write's status replaces the usage error's.
    {"BadCallArgumentOnDeviceFull", {"call", "alpha", "1", "bogus"}, stdoutOnDevFull,
     std::string("service: unknown option bogus\n") + kFull},
    {"UsageOnPipeWithoutReader", {"-h"}, stdoutOnPipeWithoutReader, kBroken},
    {"UnknownCommandOnDeviceFull", {"lust"}, stdoutOnDevFull,
     std::string("service: Unknown command lust\n") + kFull},
};

class RefusedOutput : public HardOutput, public ::testing::WithParamInterface<RefusedRun> {};

// The run stops at the first write that fails, says so once on standard
// error and exits with 1. The listing's header fails with the first line's
// prefix, in the hand-over before the first descriptor query, and that query
// is not sent: the first service would never answer it.
TEST_P(RefusedOutput, StopsAtTheFirstFailedWriteAndExitsWithOne) {
    const Outcome outcome =
        runTool(GetParam().args, world->socketPath(), ErrorStream::kPipe, GetParam().redirect);
    EXPECT_EQ(outcome.err, GetParam().err);
    EXPECT_EQ(outcome.status, 1) << "signal " << outcome.signal;
}

std::string refusedName(const ::testing::TestParamInfo<RefusedRun>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedOutput, ::testing::ValuesIn(kRefusedRuns), refusedName);

// With SIGPIPE at its default, a pipe nobody reads ends the tool at its first
// write by that signal, without a word, as it ends cat or ls: "service list |
// head -1" stays quiet.
TEST_F(HardOutput, PipeWithoutReaderEndsTheToolBySigpipeQuietly) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"call", "alpha", "1"}}) {
        const Outcome outcome = runTool(args, world->socketPath(), ErrorStream::kPipe,
                                        testcommon::stdoutOnPipeWithoutReaderSigpipeDefault);
        EXPECT_EQ(outcome.signal, SIGPIPE) << args[0] << ": status " << outcome.status;
        EXPECT_EQ(outcome.err, "") << args[0];
    }
}

}  // namespace
}  // namespace servicetest
