// A call whose data is larger than a receiver takes: the tool prints the
// error status as its Result line, and the tool, the manager and the service
// all go on serving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "parcel_text.h"

namespace servicetest {
namespace {

bool onBinderDriver() {
    const char* device = getenv("BINDER_DEVICE");
    return device != nullptr && *device != '\0';
}

// What each backend answers: the socket backend refuses the request before
// sending it; the driver refuses it for the receiver's buffer.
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
