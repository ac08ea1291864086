// Whatever a child of a test reports through a sanitizer fails that test,
// even when the child's own output looks fine: a report file in the child's
// report folder, or a daemon that does not end cleanly on SIGTERM.
#include "child_process.h"
#include "daemon.h"
#include "other_user.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::Daemon;
using testcommon::TempDir;

// The messages of the failures that body reports, kept from the test.
std::string failuresOf(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    std::string messages;
    for (int i = 0; i < results.size(); ++i) messages += results.GetTestPartResult(i).message();
    return messages;
}

// Runs argv to its end with the given environment overrides (and its reports
// into reportFolder, when given); what it printed.
std::string runToEnd(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment = {},
                     const std::string& reportFolder = {}) {
    ChildProcess child;
    if (!child.start(argv, {"", environment, nullptr, testcommon::ErrorStream::kInherit,
                            reportFolder})) {
        return "(not started)";
    }
    child.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    child.waitExit();
    return child.output();
}

// Starts sanitizer-probe serve WHAT as a daemon and stops it.
void serveAndStop(const char* what) {
    TempDir dir;
    Daemon probe;
    ASSERT_TRUE(probe.start({"sanitizer-probe", "serve", what}, dir.path() + "/sm.sock"))
        << probe.error();
    probe.stop();
}

// A report file where the runtime would put it, written by a shell in place
// of an instrumented program (the path is the quoted last option).
const char kFakeReport[] =
    "p=${ASAN_OPTIONS##*log_path=\\\"}; "
    "printf 'ERROR: AddressSanitizer: pretend\\n' > \"${p%\\\"}.$$\"";

TEST(SanitizerReports, AReportFileFailsTheTestWithItsText) {
    EXPECT_NONFATAL_FAILURE(runToEnd({"/bin/sh", "-c", kFakeReport}),
                            "ERROR: AddressSanitizer: pretend");
}

TEST(SanitizerReports, AReportFromAGrandchildCountsToo) {
    // "; true" keeps the outer shell from handing its own pid to the inner one.
    EXPECT_NONFATAL_FAILURE(
        runToEnd({"/bin/sh", "-c", "/bin/sh -c \"$1\"; true", "sh", kFakeReport}), "pretend");
}

TEST(SanitizerReports, TheCallersOptionsAreKeptAndEveryRuntimeIsRedirected) {
    const std::string printed = runToEnd(
        {"/bin/sh", "-c", "echo \"$ASAN_OPTIONS\"; echo \"$UBSAN_OPTIONS\"; echo \"$TSAN_OPTIONS\""},
        {"ASAN_OPTIONS=halt_on_error=1", "UBSAN_OPTIONS=print_stacktrace=1", "TSAN_OPTIONS="});
    const char* const expectedStarts[] = {"halt_on_error=1:log_path=", "print_stacktrace=1:log_path=",
                                          "log_path="};
    size_t lineStart = 0;
    for (const char* start : expectedStarts) {
        ASSERT_LT(lineStart, printed.size()) << printed;
        EXPECT_EQ(printed.compare(lineStart, strlen(start), start), 0) << printed;
        lineStart = printed.find('\n', lineStart) + 1;
    }
}

// A child that becomes another user reads the suppressions its options
// name and hands in its report, though the file lies in a folder closed to
// that user, as in a private checkout.
TEST(SanitizerReports, AChildOfAnotherUserReadsItsSuppressionsAndHandsInItsReport) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    testcommon::ReachableCopies bin({});
    ASSERT_TRUE(bin.ok());
    TempDir closed;
    ASSERT_FALSE(closed.path().empty());
    const std::string suppressions = closed.path() + "/tsan-suppressions.txt";
    FILE* f = fopen(suppressions.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("race:nothing\n", f);
    fclose(f);
    const char kReadAndReport[] =
        "s=${TSAN_OPTIONS#*suppressions=\\\"}; cat \"${s%%\\\"*}\"; "
        "p=${TSAN_OPTIONS##*log_path=\\\"}; "
        "printf 'WARNING: ThreadSanitizer: pretend\\n' > \"${p%\\\"}.$$\"";
    std::string printed;
    EXPECT_NONFATAL_FAILURE(
        {
            ChildProcess child;
            ASSERT_TRUE(child.start({"/bin/sh", "-c", kReadAndReport},
                                    {"",
                                     {"TSAN_OPTIONS=suppressions=" + suppressions},
                                     [] {
                                         if (!testcommon::becomeOtherUser()) _exit(126);
                                     },
                                     testcommon::ErrorStream::kInherit, bin.reportFolder()}));
            child.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
            child.waitExit();
            printed = child.output();
        },
        "WARNING: ThreadSanitizer: pretend");
    EXPECT_EQ(printed, "race:nothing\n");
}

TEST(SanitizerReports, AChildWithoutReportsPassesQuietly) {
    EXPECT_EQ(failuresOf([] { EXPECT_EQ(runToEnd({"/bin/sh", "-c", "echo fine"}), "fine\n"); }),
              "");
}

TEST(SanitizerReports, ADaemonThatDoesNotEndCleanlyFailsTheTest) {
    EXPECT_NE(failuresOf([] { serveAndStop("fail"); }).find("did not end cleanly on SIGTERM"),
              std::string::npos);
}

// The real runtimes, in the instrumented builds. Each row: the probe, how it
// runs (to its end, or as a daemon stopped with SIGTERM), the build it needs
// ("address" for the AddressSanitizer build, which carries LeakSanitizer and
// UndefinedBehaviorSanitizer too, "thread" for the ThreadSanitizer build),
// a report folder whose path holds what the runtimes split their options at
// (as a TMPDIR may), and a piece of what the test is failed with.
TEST(SanitizerReports, RealReportsOfAnInstrumentedChildFailTheTest) {
    const struct {
        const char* probe;
        bool daemon;
        const char* build;
        const char* folder;
        const char* failure;
    } cases[] = {
        {"leak", false, "address", nullptr, "ERROR: LeakSanitizer: detected memory leaks"},
        {"leak", false, "address", "a b:c,d", "ERROR: LeakSanitizer: detected memory leaks"},
        {"leak", true, "address", nullptr, "ERROR: LeakSanitizer: detected memory leaks"},
        {"overflow", true, "address", nullptr, "did not end cleanly on SIGTERM"},
        {"race", false, "thread", nullptr, "WARNING: ThreadSanitizer: data race"},
        {"race", false, "thread", "a b:c,d", "WARNING: ThreadSanitizer: data race"},
        {"race", true, "thread", nullptr, "WARNING: ThreadSanitizer: data race"},
    };
    bool ran = false;
    for (const auto& c : cases) {
        if (strcmp(c.build, ZILODEC_SANITIZER) != 0) continue;
        ran = true;
        TempDir dir;
        const std::string folder = c.folder ? dir.path() + "/" + c.folder : "";
        ASSERT_TRUE(folder.empty() || mkdir(folder.c_str(), 0700) == 0) << folder;
        const std::string failures = failuresOf([&c, &folder] {
            if (c.daemon) {
                serveAndStop(c.probe);
            } else {
                runToEnd({binPath("sanitizer-probe"), c.probe}, {}, folder);
            }
        });
        EXPECT_NE(failures.find(c.failure), std::string::npos)
            << c.probe << (c.daemon ? " as a daemon" : "") << (c.folder ? " in " + folder : "")
            << " gave: " << failures;
    }
    if (!ran) GTEST_SKIP() << "needs a sanitizer build (ZILODEC_SANITIZE=ON or ZILODEC_TSAN=ON)";
}

}  // namespace
