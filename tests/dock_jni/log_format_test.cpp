// The host log's line format, seen on standard error of a child that links
// the real liblog.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <log/log.h>

#include <functional>
#include <string>

namespace {

// Runs body in a forked child whose standard error is a pipe, and returns everything it wrote
// there.
std::string stderrOf(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe)";
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        body();
        // Leaves without the exit handlers and buffered output inherited from the test program.
        _exit(0);
    }
    // The parent's write end must be closed, or read() would never report the end and the loop
    // would hang.
    close(fds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return out;
}

TEST(LogFormatTest, OneLinePerRecordWithLetterTagAndOneLineEnd) {
    std::string out = stderrOf([] {
        __android_log_print(ANDROID_LOG_VERBOSE, "T", "v");
        __android_log_print(ANDROID_LOG_DEBUG, "ZilodecKeyHandler", "Switching touchpad %d\n", 2);
        __android_log_print(ANDROID_LOG_INFO, "T", "%s-%d", "i", 4);
        __android_log_print(ANDROID_LOG_WARN, "T", "two\n\n");
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "GetEnv failed!");
        __android_log_print(ANDROID_LOG_FATAL, "T", "%s", "");
    });
    // A line feed is added only where the text does not end in one: "v" gains one, "two\n\n" keeps
    // its two. A null tag prints as nothing, and an empty text still makes a line.
    EXPECT_EQ(out,
              "V/T: v\n"
              "D/ZilodecKeyHandler: Switching touchpad 2\n"
              "I/T: i-4\n"
              "W/T: two\n\n"
              "E/: GetEnv failed!\n"
              "F/T: \n");
}

}  // namespace
