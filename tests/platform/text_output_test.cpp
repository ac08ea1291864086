// The text streams in a real process (text-output-writer): their order on one
// pipe, output written just before the process ends in each way it can end,
// a non-blocking standard output that is read slowly, and writes that fail
// for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "output_hooks.h"
#include "tool_run.h"
#include "text_output_pattern.h"

namespace {

using testcommon::binPath;
using testcommon::ErrorStream;
using testcommon::Outcome;
using testcommon::readSlowly;
using testcommon::stdoutNonBlocking;
using testcommon::stdoutOnDevFull;
using testcommon::stdoutOnPipeWithoutReader;

// Runs the writer with one scenario until it ends; beforeExec and done as
// for runProgram.
Outcome runWriter(const char* scenario, ErrorStream errors, std::function<void()> beforeExec = nullptr,
                  const testcommon::Done& done = nullptr) {
    return testcommon::runProgram({"text-output-writer", scenario},
                                  {binPath("text-output-writer"), {}, std::move(beforeExec), errors},
                                  done);
}

struct Ending {
    const char* scenario;
    std::string onePipe;  // both streams on one pipe
    std::string out;      // each stream on a pipe of its own
    std::string err;
    int status;
};

std::ostream& operator<<(std::ostream& os, const Ending& e) { return os << e.scenario; }

const Ending kEndings[] = {
    {"interleave", "o1 e1 o2 o3\ne2\n4294967295 -7\n", "o1 o2 o3\n4294967295 -7\n", "e1 e2\n", 0},
    {"return", "partial line, then return", "partial line, then return", "", 0},
    {"exit", "partial line, then exit(3)", "partial line, then exit(3)", "", 3},
    {"quick_exit", "partial line, then quick_exit(4)", "partial line, then quick_exit(4)", "", 4},
    {"static-destructor", "main returns; written by a static destructor\n",
     "main returns; written by a static destructor\n", "", 0},
    {"atexit", "main returns; written by an atexit handler\n", "main returns; ",
     "written by an atexit handler\n", 0},
    {"destructor-function", "main returns; written by a destructor function\n",
     "main returns; written by a destructor function\n", "", 0},
    {"fork", "before fork; child; parent\n", "before fork; child; parent\n", "", 0},
};

class Endings : public ::testing::TestWithParam<Ending> {};

TEST_P(Endings, EverythingWrittenArrivesInOrder) {
    const Ending& e = GetParam();
    const Outcome together = runWriter(e.scenario, ErrorStream::kStdout);
    EXPECT_EQ(together.out, e.onePipe);
    EXPECT_EQ(together.status, e.status);

    const Outcome apart = runWriter(e.scenario, ErrorStream::kPipe);
    EXPECT_EQ(apart.out, e.out);
    EXPECT_EQ(apart.err, e.err);
    EXPECT_EQ(apart.status, e.status);
}

std::string endingName(const ::testing::TestParamInfo<Ending>& param) {
    std::string name = param.param.scenario;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Endings, ::testing::ValuesIn(kEndings), endingName);

// A full non-blocking pipe makes write fail with EAGAIN: the stream waits and
// goes on, losing nothing, whatever the size of the pieces.
TEST(TextOutput, NonBlockingStandardOutputReadSlowlyLosesNothing) {
    const Outcome run = runWriter("bulk", ErrorStream::kPipe, stdoutNonBlocking, readSlowly);
    const std::string expected = textoutputtest::bulkText();
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected) << "the output differs from the bytes written";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The "thread T line I" lines of text, after prefix: each thread's indices
// in the order they arrived; a line of another form is kept as it is.
struct ThreadLines {
    std::vector<std::vector<uint32_t>> indices =
        std::vector<std::vector<uint32_t>>(textoutputtest::kThreads);
    std::vector<std::string> strangers;
};

ThreadLines threadLinesOf(const std::string& text, const std::string& prefix) {
    ThreadLines lines;
    if (text.compare(0, prefix.size(), prefix) != 0) lines.strangers.push_back("no " + prefix);
    size_t at = std::min(prefix.size(), text.size());
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        unsigned t = 0, i = 0;
        char tail = 0;
        if (sscanf(line.c_str(), "thread %u line %u%c", &t, &i, &tail) == 2 &&
            t < textoutputtest::kThreads && line + "\n" == textoutputtest::threadLine(t, i)) {
            lines.indices[t].push_back(i);
        } else {
            lines.strangers.push_back(line);
        }
        at = end + 1;
    }
    return lines;
}

std::vector<uint32_t> everyIndex(uint32_t first, uint32_t step) {
    std::vector<uint32_t> indices;
    for (uint32_t i = first; i < textoutputtest::kLinesPerThread; i += step) indices.push_back(i);
    return indices;
}

// Whole lines printed by several threads at once all arrive whole, each
// thread's in its order, after what the one thread before them wrote: on
// one pipe, and on a pipe per stream. The process starts with one thread, so
// this is also the streams' change from no lock to their lock.
TEST(TextOutput, LinesFromSeveralThreadsArriveWholeAndInOrder) {
    const Outcome together = runWriter("threads", ErrorStream::kStdout);
    EXPECT_EQ(together.status, 0);
    const ThreadLines one = threadLinesOf(together.out, "one thread; then 4\n");
    EXPECT_EQ(one.strangers, std::vector<std::string>{});
    for (const std::vector<uint32_t>& indices : one.indices) EXPECT_EQ(indices, everyIndex(0, 1));

    const Outcome apart = runWriter("threads", ErrorStream::kPipe);
    EXPECT_EQ(apart.status, 0);
    const ThreadLines out = threadLinesOf(apart.out, "one thread; ");
    const ThreadLines err = threadLinesOf(apart.err, "then 4\n");
    EXPECT_EQ(out.strangers, std::vector<std::string>{});
    EXPECT_EQ(err.strangers, std::vector<std::string>{});
    for (const std::vector<uint32_t>& indices : out.indices) EXPECT_EQ(indices, everyIndex(1, 2));
    for (const std::vector<uint32_t>& indices : err.indices) EXPECT_EQ(indices, everyIndex(0, 2));
}

struct BrokenOutput {
    const char* name;
    const char* scenario;
    void (*breakStdout)();
    std::string report;
};

std::ostream& operator<<(std::ostream& os, const BrokenOutput& b) { return os << b.name; }

const char kFull[] = "text-output-writer: cannot write to standard output: No space left on device\n";
const char kBroken[] = "text-output-writer: cannot write to standard output: Broken pipe\n";

// "lines" hands on each of a thousand lines at once; "return" and "exit"
// leave a partial line for the last flush, after main chose its status.
const BrokenOutput kBrokenOutputs[] = {
    {"LinesOnDeviceFull", "lines", stdoutOnDevFull, kFull},
    {"LinesOnPipeWithoutReader", "lines", stdoutOnPipeWithoutReader, kBroken},
    {"ReturnOnDeviceFull", "return", stdoutOnDevFull, kFull},
    {"ExitOnPipeWithoutReader", "exit", stdoutOnPipeWithoutReader, kBroken},
};

class WriteFailure : public ::testing::TestWithParam<BrokenOutput> {};

// The failure is told once, and the process ends with 1 whatever status it
// chose: its output never arrived.
TEST_P(WriteFailure, IsReportedOnceAndEndsTheRunWithOne) {
    const Outcome run = runWriter(GetParam().scenario, ErrorStream::kPipe, GetParam().breakStdout);
    EXPECT_EQ(run.err, GetParam().report);
    EXPECT_EQ(run.status, 1);
}

std::string brokenOutputName(const ::testing::TestParamInfo<BrokenOutput>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailure, ::testing::ValuesIn(kBrokenOutputs),
                         brokenOutputName);

}  // namespace
