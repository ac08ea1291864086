// A program that writes to aout and aerr and ends in the way its scenario
// names, for the tests of the text streams in a real process.
//
// usage: text-output-writer SCENARIO
#include <binder/TextOutput.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "text_output_pattern.h"

using android::aerr;
using android::aout;

namespace {

// Pieces on both streams, none ending a line where the other stream goes on.
int interleave() {
    aout << "o1 ";
    aerr << "e1 ";
    aout << "o2 " << "o3\n";
    aerr << "e2" << "\n";
    aout << uint32_t(4294967295u) << " " << int32_t(-7) << "\n";
    return 0;
}

int returnFromMain() {
    aout << "partial line, then return";
    return 0;
}

[[noreturn]] void exitFromInside() {
    aout << "partial line, then exit(3)";
    exit(3);
}

[[noreturn]] void quickExitFromInside() {
    aout << "partial line, then quick_exit(4)";
    quick_exit(4);
}

// Written by a destructor that runs after main has returned.
struct WritesWhenDestroyed {
    bool armed = false;
    ~WritesWhenDestroyed() {
        if (armed) aout << "written by a static destructor\n";
    }
};
WritesWhenDestroyed gWritesWhenDestroyed;

int writeFromStaticDestructor() {
    gWritesWhenDestroyed.armed = true;
    aout << "main returns; ";
    return 0;
}

// Runs as late as the streams' own last flush, or later.
bool gDestructorFunctionArmed = false;
__attribute__((destructor)) void writeFromDestructorFunction() {
    if (gDestructorFunctionArmed) aout << "written by a destructor function\n";
}

int writeFromDestructorFunctionScenario() {
    gDestructorFunctionArmed = true;
    aout << "main returns; ";
    return 0;
}

void writeAtExit() { aerr << "written by an atexit handler\n"; }

int writeFromAtExitHandler() {
    atexit(writeAtExit);
    aout << "main returns; ";
    return 0;
}

// What was written before a fork goes out once, not once per process.
int forkAfterPartialLine() {
    aout << "before fork; ";
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        aout << "child; ";
        exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    aout << "parent\n";
    return 0;
}

int bulk() {
    const std::string text = textoutputtest::bulkText();
    size_t done = 0;
    for (size_t k = 0; done < text.size(); k++) {
        const size_t sizes = sizeof textoutputtest::kPieceSizes / sizeof textoutputtest::kPieceSizes[0];
        size_t piece = textoutputtest::kPieceSizes[k % sizes];
        if (piece > text.size() - done) piece = text.size() - done;
        aout.print(text.data() + done, piece);
        done += piece;
    }
    return 0;
}

// Many lines, each handed on at once, as before a transaction.
int linesFlushedOneByOne() {
    for (uint32_t i = 0; i < 1000; i++) {
        aout << "line " << i << "\n";
        android::flushTextOutput();
    }
    return 0;
}

// A partial line while the process has one thread, then whole lines from
// several threads at once, each line one print: no line is torn or lost.
int threads() {
    aout << "one thread; ";
    aerr << "then " << uint32_t(textoutputtest::kThreads) << "\n";
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < textoutputtest::kThreads; t++) {
        writers.emplace_back([t] {
            for (uint32_t i = 0; i < textoutputtest::kLinesPerThread; i++) {
                const std::string line = textoutputtest::threadLine(t, i);
                (i % 2 ? aout : aerr).print(line.data(), line.size());
            }
        });
    }
    for (std::thread& w : writers) w.join();
    return 0;
}

struct Scenario {
    const char* name;
    int (*run)();
};

int exitScenario() { exitFromInside(); }
int quickExitScenario() { quickExitFromInside(); }

const Scenario kScenarios[] = {
    {"interleave", interleave},
    {"return", returnFromMain},
    {"exit", exitScenario},
    {"quick_exit", quickExitScenario},
    {"static-destructor", writeFromStaticDestructor},
    {"atexit", writeFromAtExitHandler},
    {"destructor-function", writeFromDestructorFunctionScenario},
    {"fork", forkAfterPartialLine},
    {"bulk", bulk},
    {"lines", linesFlushedOneByOne},
    {"threads", threads},
};

}  // namespace

int main(int argc, char** argv) {
    for (const Scenario& s : kScenarios) {
        if (argc == 2 && strcmp(argv[1], s.name) == 0) return s.run();
    }
    fprintf(stderr, "usage: text-output-writer SCENARIO\n");
    return 2;
}
