// The backend is chosen by BINDER_DEVICE alone: a device that cannot serve
// as the binder driver gives no service manager (the tool's status 20, and a
// manager that refuses to start), and an empty value keeps Unix sockets.
#include "child_process.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::ErrorStream;
using testcommon::TempDir;

namespace {

struct Ended {
    int status = -1;  // exit status, -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs a program to its end and collects both streams. Output is read before the wait, since a
// child blocked on a full pipe would not exit. The status stays -1 if the program cannot be
// started or is ended by a signal.
Ended runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Ended r;
    ChildProcess child;
    if (!child.start(argv, {binPath(argv[0].c_str()), env, nullptr, ErrorStream::kPipe})) return r;
    child.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    const int wstatus = child.waitExit();
    // The -1 of a failed wait is ruled out first, because it is not a wait status that the macros
    // can decode.
    r.status = wstatus != -1 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = child.output();
    r.err = child.errors();
    return r;
}

TEST(BackendChoice, ADeviceThatIsNoBinderDriverGivesNoManager) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string plainFile = dir.path() + "/not-a-device";
    const int fd = open(plainFile.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "binder", 6), 6);
    close(fd);
    // Four kinds of unsuitable path: a character device of another kind, a regular file, a name
    // that does not exist and a directory.
    const std::string devices[] = {"/dev/null", plainFile, dir.path() + "/missing", dir.path()};
    for (const std::string& device : devices) {
        const std::vector<std::string> env = {"BINDER_DEVICE=" + device};
        const Ended tool = runToEnd({"service", "list"}, env);
        EXPECT_EQ(tool.status, 20) << device;
        EXPECT_EQ(tool.out, "") << device;
        EXPECT_EQ(tool.err, "service: Unable to get default service manager!\n") << device;

        const Ended manager = runToEnd({"servicemanager"}, env);
        EXPECT_EQ(manager.status, 1) << device;
        EXPECT_EQ(manager.out, "") << device;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the reason after the colon open.
        EXPECT_EQ(manager.err.rfind("servicemanager: cannot use binder device " + device + ": ", 0), 0u)
            << device << ": " << manager.err;
    }
}

TEST(BackendChoice, AnEmptyDeviceKeepsUnixSockets) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::vector<std::string> env = {"BINDER_DEVICE=",
                                          "SERVICEMANAGER_SOCKET=" + dir.path() + "/sm.sock"};
    ChildProcess manager;
    ASSERT_TRUE(manager.start({"servicemanager"}, {binPath("servicemanager"), env, nullptr}));
    // The order matters: the manager must be serving before the fixture registers, and the fixture
    // must report ready before the list is taken, or alpha could be absent from it.
    ASSERT_TRUE(manager.waitForLine("ready"));
    ChildProcess fixture;
    ASSERT_TRUE(fixture.start({"fixture-service", "echo", "alpha", "x.IAlpha"},
                              {binPath("fixture-service"), env, nullptr}));
    ASSERT_TRUE(fixture.waitForLine("ready"));
    const Ended tool = runToEnd({"service", "list"}, env);
    EXPECT_EQ(tool.out, "Found 1 services:\n0\talpha: [x.IAlpha]\n");
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.status, 0);
}

}  // namespace
