// The built service tool against a running service manager and fixture
// services: every case compares standard output, standard error and the exit
// status byte for byte, and once more with both streams on one pipe, where
// every complaint comes before the first line of standard output.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "parcel_text.h"

namespace servicetest {
namespace {

// The usage text belongs to standard output even when the run failed, so the cases put it in out
// and only the complaint in err. It comes with status 0 for no arguments or an option, and with 10
// after a bad command or argument word. In a call it follows the Result line. It names i32 and s16
// alone, while the call cases also exercise null and intent.
const std::string kUsage =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 INT | s16 STR] ...\n"
    "Options:\n"
    "   i32: Write the integer INT into the send parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

// Names and descriptors outside ASCII, as typed (UTF-8) and as sent (UTF-16).
#define DUESE "d\xc3\xbc" "se"
// A macro, like DUESE, so that it can join neighbouring literals, as in "x.I" SMILE. The character
// takes four bytes in UTF-8 but two units (a surrogate pair) in UTF-16, so s16 writes a length of
// 2 for it.
#define SMILE "\xf0\x9f\x98\x80"
// The UTF-16 descriptors have to spell the same text as the UTF-8 ones in kServices: the fixture
// registers those, and the call cases expect these in the token.
const std::u16string kDueseDescriptor = u"x.ID\u00fcse";
const std::u16string kSmileDescriptor = u"x.I\U0001F600";

// Read in threes: the fixture's behaviour, the service's name, its descriptor. The behaviours
// separate the tool's two questions to a service: beta answers the descriptor query and fails
// calls, while gamma fails the query itself. A service added here also changes the count, and
// possibly the numbering, in kListing.
const std::vector<std::string> kServices = {
    "echo",     "alpha",  "x.IAlpha",       //
    "fail",     "beta",   "x.IBeta",        // every call fails with -74
    "echo",     DUESE,    "x.ID\xc3\xbc" "se",
    "echo",     "empty",  "",               // an empty descriptor
    "faildesc", "gamma",  "x.IGamma",       // the descriptor query fails
    "echo",     SMILE,    "x.I" SMILE,
};

// The lines are sorted by name, and the number is the position in that order. The empty and gamma
// lines look alike although one service answered with an empty descriptor and the other failed the
// query: a listing does not tell the two apart and does not fail over either.
const std::string kListing =
    "Found 6 services:\n"
    "0\talpha: [x.IAlpha]\n"
    "1\tbeta: [x.IBeta]\n"
    "2\t" DUESE ": [x.ID\xc3\xbc" "se]\n"
    "3\tempty: []\n"
    "4\tgamma: []\n"
    "5\t" SMILE ": [x.I" SMILE "]\n";

// What a call to alpha sends before any argument. The descriptor has 8 units, so s16 gives 4 + 16
// + 2 = 22 bytes, padded to 24, and the leading zero word makes 28. With the echoed code in front
// the smallest reply is 32 bytes, hence the two rows in CallRendering. It must stay above kCases,
// like the other strings used there, because objects in one source file are initialised in order
// of definition.
const std::string kAlpha = token(u"x.IAlpha");

// A call gives this one complaint for three situations: the name is not registered, the descriptor
// query fails, or the descriptor is empty. The cases pair it with status 10 and an empty standard
// output, without the usage text.
std::string notExist(const std::string& name) {
    return "service: Service " + name + " does not exist\n";
}

// One run of the tool and all that it must leave behind. The arguments start after the program's
// own name.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, or GoogleTest rejects the suite.
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// GoogleTest prints a failing test's parameter through this operator; without it the report would
// show the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Numbers are expected to wrap, not to saturate: the low 32 bits of the exact value are sent. So
// 4294967297 (2^32 + 1) gives 1, -2147483649 gives 2147483647, and twenty nines give 0x630FFFFF,
// where a clamped value would not. Digits end at the first other character, which makes 0x10 a
// zero. A bad argument word does not cancel the call: the expected reply holds the words read
// before it, then come the usage text and status 10.
const Case kCases[] = {
    // The entry: options, dispatch.
    {"NoArguments", {}, kUsage, "", 0},
    {"OptionH", {"-h"}, kUsage, "", 0},
    {"OptionQuestionMark", {"-?"}, kUsage, "", 0},
    {"UnknownOptionShowsUsageNotList", {"-x", "list"}, kUsage, "service: invalid option -- 'x'\n", 0},
    {"OptionBeforeCommandShowsUsageOnly", {"-h", "list"}, kUsage, "", 0},
    {"OptionAfterCommandIsAnOperand", {"list", "-h"}, kListing, "", 0},
    {"DoubleDashEndsOptions", {"--", "check", "alpha"}, "Service alpha: found\n", "", 0},
    {"OptionAfterDoubleDashIsACommandWord", {"--", "-h"}, kUsage, "service: Unknown command -h\n", 10},
    {"CommandIsCaseSensitive", {"CHECK", "alpha"}, kUsage, "service: Unknown command CHECK\n", 10},
    {"EmptyCommand", {""}, kUsage, "service: Unknown command \n", 10},
    {"UnknownCommandOutsideAscii", {DUESE}, kUsage, "service: Unknown command " DUESE "\n", 10},

    // check
    {"CheckWithoutName", {"check"}, kUsage, "service: No service specified for check\n", 10},
    {"CheckFound", {"check", "alpha"}, "Service alpha: found\n", "", 0},
    {"CheckNotFound", {"check", "nosuch"}, "Service nosuch: not found\n", "", 0},
    {"CheckEmptyName", {"check", ""}, "Service : not found\n", "", 0},
    {"CheckIgnoresExtra", {"check", "alpha", "EXTRA"}, "Service alpha: found\n", "", 0},
    {"CheckAsksNoDescriptor", {"check", "gamma"}, "Service gamma: found\n", "", 0},
    {"CheckFoundOutsideAscii", {"check", DUESE}, "Service " DUESE ": found\n", "", 0},
    {"CheckNotFoundOutsideAscii", {"check", "n\xc3\xb6pe"}, "Service n\xc3\xb6pe: not found\n", "", 0},
    {"CheckNotFoundInvalidUtf8", {"check", "bad\xff"}, "Service bad\xff: not found\n", "", 0},

    // list
    {"List", {"list"}, kListing, "", 0},
    {"ListIgnoresExtra", {"list", "EXTRA"}, kListing, "", 0},

    // call: operands and lookup
    {"CallWithoutService", {"call"}, kUsage, "service: No service specified for call\n", 10},
    {"CallWithoutCode", {"call", "alpha"}, kUsage, "service: No code specified for call\n", 10},
    {"CallWithoutCodeLooksNothingUp", {"call", "nosuch"}, kUsage, "service: No code specified for call\n", 10},
    {"CallTokenOnly", {"call", "alpha", "1"}, result(echo(1, kAlpha)), "", 0},
    {"CallRendering", {"call", "alpha", "7"},
     "Result: Parcel(\n"
     "  0x00000000: 00000007 00000000 00000008 002e0078 '............x...'\n"
     "  0x00000010: 00410049 0070006c 00610068 00000000 'I.A.l.p.h.a.....')\n",
     "", 0},
    {"CallUnregistered", {"call", "nosuch", "1"}, "", notExist("nosuch"), 10},
    {"CallDescriptorQueryFails", {"call", "gamma", "1"}, "", notExist("gamma"), 10},
    {"CallDescriptorEmpty", {"call", "empty", "1"}, "", notExist("empty"), 10},
    {"CallUnregisteredReadsNoWords", {"call", "nosuch", "1", "bogus"}, "", notExist("nosuch"), 10},
    {"CallEmptyName", {"call", "", "1"}, "", notExist(""), 10},
    {"CallUnregisteredOutsideAscii", {"call", "n\xc3\xb6pe", "1"}, "", notExist("n\xc3\xb6pe"), 10},
    {"CallFails", {"call", "beta", "1", "i32", "5"}, "Result: Parcel(Error: -74 \"Bad message\")\n", "", 0},
    {"CallOutsideAscii", {"call", DUESE, "3", "s16", "gr\xc3\xbc\xc3\x9f" "e"},
     result(echo(3, token(kDueseDescriptor) + s16(u"gr\u00fc\u00dfe"))), "", 0},
    {"CallSurrogatePair", {"call", SMILE, "2", "s16", SMILE},
     result(echo(2, token(kSmileDescriptor) + s16(u"\U0001F600"))), "", 0},

    // call: the code
    {"CodeNotANumber", {"call", "alpha", "abc"}, result(echo(0, kAlpha)), "", 0},
    {"CodeMinusOne", {"call", "alpha", "-1"}, result(echo(0xFFFFFFFF, kAlpha)), "", 0},
    {"CodeBlanksSignAndTrailingText", {"call", "alpha", " \t+12x"}, result(echo(12, kAlpha)), "", 0},
    {"CodeEmptyIsZero", {"call", "alpha", ""}, result(echo(0, kAlpha)), "", 0},
    {"CodeHexIsDecimalZero", {"call", "alpha", "0x10"}, result(echo(0, kAlpha)), "", 0},
    {"CodeWrapsAt32Bits", {"call", "alpha", "4294967295"}, result(echo(0xFFFFFFFF, kAlpha)), "", 0},
    {"CodeWrapsPast32Bits", {"call", "alpha", "4294967297"}, result(echo(1, kAlpha)), "", 0},
    {"CodeManyDigits", {"call", "alpha", "99999999999999999999"}, result(echo(0x630FFFFF, kAlpha)), "", 0},
    {"CodeManyDigitsNegative", {"call", "alpha", "-99999999999999999999"}, result(echo(0x9CF00001, kAlpha)), "", 0},

    // call: argument words
    {"IntAndString", {"call", "alpha", "7", "i32", "5", "s16", "hello"},
     result(echo(7, kAlpha + i32(5) + s16(u"hello"))), "", 0},
    {"IntWraps", {"call", "alpha", "1", "i32", "4294967297", "i32", "-2147483649"},
     result(echo(1, kAlpha + i32(1) + i32(2147483647))), "", 0},
    {"IntMissing", {"call", "alpha", "1", "i32"}, result(echo(1, kAlpha)) + kUsage,
     "service: no integer supplied for 'i32'\n", 10},
    {"StringMissing", {"call", "alpha", "1", "i32", "5", "s16"}, result(echo(1, kAlpha + i32(5))) + kUsage,
     "service: no string supplied for 's16'\n", 10},
    {"UnknownWordStopsTheLoop", {"call", "alpha", "1", "i32", "5", "bogus", "s16", "x"},
     result(echo(1, kAlpha + i32(5))) + kUsage, "service: unknown option bogus\n", 10},
    {"WordsAreCaseSensitive", {"call", "alpha", "1", "I32", "5"}, result(echo(1, kAlpha)) + kUsage,
     "service: unknown option I32\n", 10},
    {"EmptyWord", {"call", "alpha", "1", ""}, result(echo(1, kAlpha)) + kUsage,
     "service: unknown option \n", 10},
    {"EmptyOperands", {"call", "alpha", "1", "i32", "", "s16", ""},
     result(echo(1, kAlpha + i32(0) + s16(u""))), "", 0},
    {"StringOperandIsTakenAsIs", {"call", "alpha", "1", "s16", "i32"},
     result(echo(1, kAlpha + s16(u"i32"))), "", 0},
    {"IntOperandIsTakenAsIs", {"call", "alpha", "1", "i32", "s16"}, result(echo(1, kAlpha + i32(0))), "", 0},
    {"TwoNullBinders", {"call", "alpha", "1", "null", "null"},
     result(echo(1, kAlpha + nullBinder() + nullBinder())), "", 0},
    {"ArgumentErrorAtBadService", {"call", "beta", "1", "bogus"},
     "Result: Parcel(Error: -74 \"Bad message\")\n" + kUsage, "service: unknown option bogus\n", 10},

    // call: intent
    {"IntentAlone", {"call", "alpha", "1", "intent"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentAction", {"call", "alpha", "1", "intent", "action=A"},
     result(echo(1, kAlpha + intent(u"A", nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentEveryKey",
     {"call", "alpha", "1", "intent", "action=act", "data=dat", "type=typ", "launchFlags=16",
      "component=com", "categories=a,b"},
     result(echo(1, kAlpha + intent(u"act", u"dat", u"typ", 16, u"com"))), "", 0},
    {"IntentWithoutValueIsAbsent", {"call", "alpha", "1", "intent", "action=", "data", "type=t"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, u"t", 0, nullptr))), "", 0},
    {"IntentLaterKeyReplaces", {"call", "alpha", "1", "intent", "action=A", "type=T", "action=B", "type"},
     result(echo(1, kAlpha + intent(u"B", nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentValueEndsAtEquals", {"call", "alpha", "1", "intent", "data=x=y"},
     result(echo(1, kAlpha + intent(nullptr, u"x", nullptr, 0, nullptr))), "", 0},
    {"IntentEqualsRunsAreOneSeparator", {"call", "alpha", "1", "intent", "==action==x"},
     result(echo(1, kAlpha + intent(u"x", nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentFlagsHexIsZero", {"call", "alpha", "1", "intent", "launchFlags=0x10"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentFlagsNegative", {"call", "alpha", "1", "intent", "launchFlags=-1"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, -1, nullptr))), "", 0},
    {"IntentFlagsWithoutValueAreZero", {"call", "alpha", "1", "intent", "launchFlags=5", "launchFlags"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentFlagsEmptyValueAreZero", {"call", "alpha", "1", "intent", "launchFlags=5", "launchFlags="},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentFlagsWrap", {"call", "alpha", "1", "intent", "launchFlags=4294967297"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 1, nullptr))), "", 0},
    {"IntentKeysAreCaseSensitive", {"call", "alpha", "1", "intent", "Action=x"},
     result(echo(1, kAlpha + intent(nullptr, nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentSwallowsArgumentWords", {"call", "alpha", "1", "intent", "action=A", "i32", "5"},
     result(echo(1, kAlpha + intent(u"A", nullptr, nullptr, 0, nullptr))), "", 0},
    {"IntentAfterOtherWords", {"call", "alpha", "1", "i32", "5", "null", "intent", "component=c"},
     result(echo(1, kAlpha + i32(5) + nullBinder() + intent(nullptr, nullptr, nullptr, 0, u"c"))), "", 0},
    {"IntentEndsAtEmptyWord", {"call", "alpha", "1", "intent", "action=A", "", "i32", "5"},
     result(echo(1, kAlpha + intent(u"A", nullptr, nullptr, 0, nullptr))) + kUsage,
     "service: unknown option \n", 10},
    {"IntentEndsAtEqualsOnly", {"call", "alpha", "1", "intent", "action=A", "=="},
     result(echo(1, kAlpha + intent(u"A", nullptr, nullptr, 0, nullptr))) + kUsage,
     "service: unknown option ==\n", 10},
    {"IntentValueOutsideAscii", {"call", "alpha", "1", "intent", "action=" DUESE},
     result(echo(1, kAlpha + intent(u"d\u00fcse", nullptr, nullptr, 0, nullptr))), "", 0},
};

// The table itself is the template argument, so it has to be an object with static storage and not
// a temporary. The second argument brings in the Case parameter that GetParam returns.
class ServiceTool : public SharedWorld<kServices, ::testing::TestWithParam<Case>> {};

// With the streams captured apart, a line on the wrong stream fails here, but the order between
// the two streams stays unseen; the next test covers that.
TEST_P(ServiceTool, StreamsAndStatus) {
    const Case& c = GetParam();
    const Outcome outcome = runTool(c.args, world->socketPath());
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
}

TEST_P(ServiceTool, ComplaintsComeFirstOnOnePipe) {
    const Case& c = GetParam();
    const Outcome outcome = runTool(c.args, world->socketPath(), ErrorStream::kStdout);
    // For IntMissing this means the complaint about 'i32', then the Result line, then the usage
    // text: the complaint is out before the reply is printed. There is no separate check of err,
    // since that text is now part of out.
    EXPECT_EQ(outcome.out, c.err + c.out);
    EXPECT_EQ(outcome.status, c.status);
}

// Each case runs through both tests above, under names such as
// Cases/ServiceTool.StreamsAndStatus/NoArguments.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceTool, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Without a service manager nothing else happens: no option scan (so no
// scanner's complaint about -x), no usage.
class NoServiceManager : public ::testing::TestWithParam<std::vector<std::string>> {};

// Status 20 sets this failure apart from the 10 of a bad command or argument. The empty standard
// output matters for -h and for no arguments, which would print the usage text if a manager were
// there.
TEST_P(NoServiceManager, ComplainsAndExits20) {
    NoWorld nowhere;
    const Outcome outcome = runTool(GetParam(), nowhere.socketPath());
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "service: Unable to get default service manager!\n");
    EXPECT_EQ(outcome.status, 20);
}

// The sets cover each way the tool could otherwise go: plain usage, a known option, an unknown
// one, two valid commands and an unknown command. All must end alike. The vector type is spelled
// out because Values deduces its types from the arguments, which bare braces do not allow.
INSTANTIATE_TEST_SUITE_P(Arguments, NoServiceManager,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"-x", "list"},
                                           std::vector<std::string>{"list"},
                                           std::vector<std::string>{"check", "alpha"},
                                           std::vector<std::string>{"bogus"}));

// A manager that holds its socket or device but does not answer (stopped) is
// no manager: once the first answer's wait is over the tool says so and exits
// with 20, on either transport. The stopped manager leads a process group
// of its own, tied to the run only through this test: a stopped member of a
// group that some other exit leaves orphaned would get SIGHUP and end.
class StoppedServiceManager : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StoppedServiceManager, SaysItDoesNotAnswerAndExits20) {
    // Declared before the manager and therefore destroyed after it, so the folder of the socket
    // outlives the process that uses it.
    testcommon::TempDir dir;
    const std::string socketPath = dir.path() + "/servicemanager.sock";
    testcommon::Daemon manager;
    // setpgid(0, 0) moves the process that calls it, so the callback has to run in the manager's
    // process. A failed start must end the test here, because the signals below need a valid
    // process id.
    ASSERT_TRUE(manager.start({"servicemanager"}, socketPath, [] { setpgid(0, 0); }))
        << manager.error();
    // SIGSTOP cannot be caught or ignored, and a stopped process keeps its descriptors open. That
    // is the difference from NoServiceManager: the manager is still there but silent.
    ASSERT_EQ(::kill(manager.pid(), SIGSTOP), 0);
    const Outcome outcome = runTool(GetParam(), socketPath);
    // Resumed before the output is checked, so that the manager can react to signals again
    // whatever the checks find; a stopped process leaves SIGTERM pending until it is continued.
    ASSERT_EQ(::kill(manager.pid(), SIGCONT), 0);
    EXPECT_EQ(outcome.out, "");
    // Two complaints in this order: first the one that names the silent manager's place, then the
    // same line as when there is no manager. managerPlace supplies the wording for the place, so
    // the expectation does not fix one transport.
    EXPECT_EQ(outcome.err, "binder: the service manager " + testcommon::managerPlace(socketPath) +
                               " does not answer\nservice: Unable to get default service manager!\n");
    EXPECT_EQ(outcome.status, 20);
}

// Every set here sits through the whole wait for the first answer, so each one added lengthens the
// run by that time.
INSTANTIATE_TEST_SUITE_P(Arguments, StoppedServiceManager,
                         ::testing::Values(std::vector<std::string>{"list"},
                                           std::vector<std::string>{"check", "alpha"}));

// Services that never answer hold the tool; what it wrote before is visible.
const std::vector<std::string> kUnansweringServices = {
    "echo",     "alpha", "x.IAlpha",  //
    "hang",     "hung",  "x.IHung",   //
    "hangdesc", "stuck", "x.IStuck",  //
    "echo",     "zulu",  "x.IZulu",
};

class UnansweringService : public SharedWorld<kUnansweringServices> {};

// The prefix of the third line has no newline, so the tool must push out an unfinished line before
// it sends the descriptor query. hung still shows its descriptor, since it hangs on calls only,
// and zulu must not appear because the tool is held at stuck.
TEST_F(UnansweringService, ListShowsTheLinePrefixBeforeAsking) {
    const std::string expected =
        "Found 4 services:\n"
        "0\talpha: [x.IAlpha]\n"
        "1\thung: [x.IHung]\n"
        "2\tstuck: [";
    const Outcome outcome = runToolUntil({"list"}, world->socketPath(), expected);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
    // The tool did not end by itself, so there is no exit status of its own; 0 or 10 here would
    // mean that it had got past the silent service.
    EXPECT_EQ(outcome.status, -1) << "the tool should still have been waiting";
}

// stuck never answers a descriptor query, so the fact that this run ends at all shows that check
// relies on the manager's lookup alone.
TEST_F(UnansweringService, CheckDoesNotAskTheService) {
    const Outcome outcome = runTool({"check", "stuck"}, world->socketPath());
    EXPECT_EQ(outcome.out, "Service stuck: found\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

// A process whose services never answer ends while the tool waits on one of
// them. What the tool wrote before it waited is already there (that is when
// the process is killed); then the listing gives that service, and the names
// of the same process after it, an empty descriptor and goes on, and a call's
// Result line shows the dead object. Nothing more is said on standard error,
// and the status is the command's own.
struct EndingCase {
    const char* name;
    std::vector<std::string> args;
    // Must not be empty, since the test uses its length to time the kill, and must be exactly what
    // the tool has written when it starts to wait.
    std::string before;  // both streams, on one pipe, when the process is killed
    // Includes the text of before at its start.
    std::string out;     // both streams, on one pipe, in all
    int status;
};

std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }

// In the listing, stuck.sibling would answer if asked, but it dies with stuck's process and so
// shows an empty descriptor; hung was printed before the kill and keeps its own, and zulu lives in
// another process. In the call, the complaint about bogus is already out while the tool waits for
// the reply. The Result line and usage text follow the kill, and the 10 comes from the bad word,
// not from the dead service.
const EndingCase kEndingCases[] = {
    {"ListingGoesOnPastIt", {"list"},
     "Found 4 services:\n"
     "0\thung: [x.IHung]\n"
     "1\tstuck: [",
     "Found 4 services:\n"
     "0\thung: [x.IHung]\n"
     "1\tstuck: []\n"
     "2\tstuck.sibling: []\n"
     "3\tzulu: [x.IZulu]\n",
     0},
    {"CallShowsTheDeadObject", {"call", "hung", "1", "i32", "5", "bogus"},
     "service: unknown option bogus\n",
     "service: unknown option bogus\n"
     "Result: Parcel(Error: -32 \"Broken pipe\")\n" + kUsage,
     10},
};

class EndingService : public ::testing::TestWithParam<EndingCase> {};

// The manager starts first because the fixtures register with it. The tool then runs until it
// waits on the silent service, the callback kills that service's process, and the tool has to
// finish by itself.
TEST_P(EndingService, ToolGoesOnWithTheDeadObject) {
    const EndingCase& c = GetParam();
    testcommon::TempDir dir;
    const std::string socketPath = dir.path() + "/servicemanager.sock";
    testcommon::Daemon manager;
    ASSERT_TRUE(manager.start({"servicemanager"}, socketPath)) << manager.error();
    testcommon::Daemon ending;
    // One process holds all three services, so a single kill takes them down together.
    ASSERT_TRUE(ending.start({"fixture-service", "hangdesc", "stuck", "x.IStuck", "hang", "hung", "x.IHung",
                              "echo", "stuck.sibling", "x.ISibling"},
                             socketPath))
        << ending.error();
    // A process of its own, which survives the kill and shows that the listing still reaches later
    // services.
    testcommon::Daemon staying;
    ASSERT_TRUE(staying.start({"fixture-service", "echo", "zulu", "x.IZulu"}, socketPath)) << staying.error();

    // Also serves as the flag that the kill has been done: once it holds text, the callback does
    // nothing more.
    std::string seenAtKill;
    const Outcome outcome = runTool(c.args, socketPath, ErrorStream::kStdout, nullptr,
                                    [&](const std::string& out) {
                                        // Output may arrive in pieces, so the kill waits for the
                                        // full length. The call case expects 30 bytes first; a
                                        // piece of 20 would leave the service alive. Comparing
                                        // lengths and not text means that wrong output of
                                        // sufficient length still leads to the kill, and the check
                                        // below then reports it instead of the run hanging on.
                                        if (seenAtKill.empty() && out.size() >= c.before.size()) {
                                            seenAtKill = out;
                                            ending.kill();
                                        }
                                        // False lets the run go on after the kill; the whole
                                        // output and the tool's own exit status are still needed.
                                        return false;
                                    });
    // Fails with an empty string if the expected length was never reached, and with a longer one
    // if the tool wrote more than it should have before waiting.
    EXPECT_EQ(seenAtKill, c.before) << "what the tool wrote before it waited";
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndingService, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& param) { return param.param.name; });

}  // namespace
}  // namespace servicetest
