// A call whose data is larger than a receiver takes: the tool prints the
// error status as its Result line, and the tool, the manager and the service
// all go on serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "parcel_text.h"

namespace servicetest {
namespace {

using testcommon::onBinderDriver;

// What each backend answers: the socket backend refuses the request before
// sending it; the driver refuses the request or its reply for the
// receiver's buffer.
std::string refusal() {
    return onBinderDriver() ? "Result: Parcel(Error: -90 \"Message too long\")\n"
                            : "Result: Parcel(Error: -2147483646 \"Unknown error 2147483646\")\n";
}

TEST(LargeCall, FailsWithAnErrorStatusAndEverythingGoesOn) {
    World world({"echo", "alpha", "x.IAlpha", "echo", "beta", "x.IBeta"});
    ASSERT_TRUE(world.ok()) << world.error();
    // Six strings of 100000 units: 1.2 MB of data, over the 1 MiB either
    // backend takes, and each word well within what exec passes.
    std::vector<std::string> args = {"call", "alpha", "1"};
    for (int i = 0; i < 6; ++i) {
        args.push_back("s16");
        args.push_back(std::string(100000, 'x'));
    }
    const Outcome refused = runTool(args, world.socketPath());
    EXPECT_EQ(refused.out, refusal());
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(refused.status, 0);

    const struct {
        std::vector<std::string> args;
        std::string out;
    } after[] = {
        {{"call", "alpha", "2", "i32", "5"}, result(echo(2, token(u"x.IAlpha") + i32(5)))},
        {{"call", "beta", "3"}, result(echo(3, token(u"x.IBeta")))},
        {{"list"}, "Found 2 services:\n0\talpha: [x.IAlpha]\n1\tbeta: [x.IBeta]\n"},
    };
    for (const auto& c : after) {
        const Outcome outcome = runTool(c.args, world.socketPath());
        EXPECT_EQ(outcome.out, c.out) << c.args[0];
        EXPECT_EQ(outcome.err, "") << c.args[0];
        EXPECT_EQ(outcome.status, 0) << c.args[0];
    }
}

// The largest call whose echo the buffers take, and one 4 bytes longer. On
// the driver every process receives into 1 MiB: a call of 1 MiB less 4
// bytes fills the server's buffer and its echo the tool's, both exactly;
// with 4 bytes more the call still fits, and its echo does not. On sockets
// both are over what the manager's frames take. Either way everything goes on.
TEST(LargeCall, TheLargestEchoTheBuffersTakeGoesWholeAndFourBytesMoreFail) {
    World world({"echo", "alpha", "x.IAlpha"});
    ASSERT_TRUE(world.ok()) << world.error();
    const struct {
        const char* name;
        size_t lastUnits;  // the token takes 28 bytes, a string of n units (n even) 2n + 8
        bool echoedOnDriver;
    } cases[] = {
        {"1 MiB less 4 bytes", 24248, true},
        {"1 MiB", 24250, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"call", "alpha", "1"};
        std::string sent = token(u"x.IAlpha");
        for (size_t units : {size_t(100000), size_t(100000), size_t(100000), size_t(100000),
                             size_t(100000), c.lastUnits}) {
            args.push_back("s16");
            args.push_back(std::string(units, 'z'));
            sent += s16(std::u16string(units, u'z'));
        }
        ASSERT_EQ(sent.size() + 4, (size_t(1) << 20) + (c.echoedOnDriver ? 0 : 4)) << c.name;
        const Outcome outcome = runTool(args, world.socketPath());
        const std::string expected = onBinderDriver() && c.echoedOnDriver ? result(echo(1, sent)) : refusal();
        EXPECT_EQ(outcome.out.size(), expected.size()) << c.name;
        EXPECT_TRUE(outcome.out == expected) << c.name << ": " << outcome.out.substr(0, 200);
        EXPECT_EQ(outcome.err, "") << c.name;
        EXPECT_EQ(outcome.status, 0) << c.name;

        const Outcome after = runTool({"call", "alpha", "2", "i32", "5"}, world.socketPath());
        EXPECT_EQ(after.out, result(echo(2, token(u"x.IAlpha") + i32(5)))) << c.name;
        EXPECT_EQ(after.err, "") << c.name;
    }
}

// A fifth of a megabyte goes through whole, there and back.
TEST(LargeCall, AFifthOfAMegabyteIsEchoedWhole) {
    World world({"echo", "alpha", "x.IAlpha"});
    ASSERT_TRUE(world.ok()) << world.error();
    const std::string text(50000, 'y');
    std::vector<std::string> args = {"call", "alpha", "4"};
    std::string sent = token(u"x.IAlpha");
    for (int i = 0; i < 2; ++i) {
        args.push_back("s16");
        args.push_back(text);
        sent += s16(std::u16string(text.begin(), text.end()));
    }
    const Outcome outcome = runTool(args, world.socketPath());
    EXPECT_EQ(outcome.out, result(echo(4, sent)));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

}  // namespace
}  // namespace servicetest
