// The tool against services that answer badly: a reply whose string length
// runs past the data (by a little, or by a length near 2^31), an empty reply to the descriptor query, a connection
// closed mid-call, a reply frame cut short, one of 2^31 bytes, one too short
// for its status. The tool prints what it must, never crashes and exits with
// the status the command gives.
#include "reliability_world.h"

#include <gtest/gtest.h>

using namespace reliability;

namespace {

struct Case {
    const char* label;
    const char* mode;
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int status;
};

const char kMissing[] = "service: Service mis does not exist\n";
const char kBroken[] = "Result: Parcel(Error: -32 \"Broken pipe\")\n";
const char kBrokenDescriptorLine[] = "Found 1 services:\n0\tmis: []\n";
const char kGoodDescriptorLine[] = "Found 1 services:\n0\tmis: [x.IMisbehaving]\n";

const Case kCases[] = {
    {"StringPastTheDataInTheDescriptor", "badstring", {"call", "mis", "1"}, "", kMissing, 10},
    {"StringPastTheDataListed", "badstring", {"list"}, kBrokenDescriptorLine, "", 0},
    {"HugeStringInTheDescriptor", "hugestring", {"call", "mis", "1"}, "", kMissing, 10},
    {"HugeStringListed", "hugestring", {"list"}, kBrokenDescriptorLine, "", 0},
    {"HugeStringLessOneListed", "hugestring1", {"list"}, kBrokenDescriptorLine, "", 0},
    {"EmptyDescriptorReply", "emptydesc", {"call", "mis", "1", "i32", "5"}, "", kMissing, 10},
    {"EmptyDescriptorReplyListed", "emptydesc", {"list"}, kBrokenDescriptorLine, "", 0},
    {"ClosedOnTheDescriptorQuery", "closedesc", {"call", "mis", "1"}, "", kMissing, 10},
    {"ClosedOnTheDescriptorQueryListed", "closedesc", {"list"}, kBrokenDescriptorLine, "", 0},
    {"ClosedOnTheDescriptorQueryChecked", "closedesc", {"check", "mis"}, "Service mis: found\n",
     "", 0},
    {"StringPastTheDataInTheReply", "badreply", {"call", "mis", "1"},
     "Result: Parcel(000003e8 00620061 '....a.b.')\n", "", 0},
    {"ClosedMidCall", "closecall", {"call", "mis", "1", "s16", "hello"}, kBroken, "", 0},
    {"ClosedMidCallListed", "closecall", {"list"}, kGoodDescriptorLine, "", 0},
    {"HalfAReplyThenClosed", "halfreply", {"call", "mis", "1"}, kBroken, "", 0},
    {"ReplyOfTwoToThe31Bytes", "hugereply", {"call", "mis", "1"}, kBroken, "", 0},
    {"ReplyTooShortForItsStatus", "shortreply", {"call", "mis", "1"},
     "Result: Parcel(Error: -2147483646 \"Unknown error 2147483646\")\n", "", 0},
    {"ClosedMidCallAfterABadWord", "closecall", {"call", "mis", "1", "bogus"},
     nullptr, "service: unknown option bogus\n", 10},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class MisbehavingService : public testing::TestWithParam<Case> {};

TEST_P(MisbehavingService, ToolReportsAndExits) {
    const Case& c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string socket = dir.path() + "/sm.sock";
    Daemon manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, socket));
    Daemon service;
    ASSERT_TRUE(service.start({binPath("misbehaving-service"), c.mode, "mis"}, socket));

    const Outcome outcome = runTool(c.args, socket);
    if (c.out) {
        EXPECT_EQ(outcome.out, c.out);
    } else {
        // The Result line, then the usage text.
        EXPECT_EQ(outcome.out.rfind(kBroken, 0), 0u) << outcome.out;
        EXPECT_NE(outcome.out.find("Usage: service"), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, MisbehavingService, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
