// The daemons' life at its edges: claiming the socket path against a
// successor or a rival started at the same moment, the socket's mode, a path
// over the socket limit, stop signals while starting, and closed standard
// descriptors.
#include "Wire.h"
#include "child_process.h"
#include "temp_dir.h"

#include <binder/IServiceManager.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace android;
using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::Clock;
using testcommon::kDeadline;
using testcommon::linkTarget;
using testcommon::waitForOpenFile;
using testcommon::TempDir;

namespace {

ChildProcess::Options withSocket(const std::string& path,
                                 std::function<void()> beforeExec = nullptr) {
    return {"", {"SERVICEMANAGER_SOCKET=" + path}, std::move(beforeExec),
            testcommon::ErrorStream::kPipe};
}

// Polls (up to the harness's deadline) until process pid has at least count sockets open.
bool waitForSockets(pid_t pid, int count) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        int sockets = 0;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                sockets += linkTarget(dir + "/" + e->d_name).rfind("socket:", 0) == 0;
            }
            closedir(d);
        }
        if (sockets >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool answers(const std::string& path) {
    int fd = wire::connectUnix(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A manager whose socket was taken over by a successor leaves the
// successor's socket alone when it ends.
TEST(DaemonLifecycle, AnEndingManagerLeavesItsSuccessorsSocket) {
    TempDir dir;
    const std::string path = dir.path() + "/sm.sock";
    ChildProcess first;
    ASSERT_TRUE(first.start({binPath("servicemanager")}, withSocket(path)));
    ASSERT_TRUE(first.waitForLine("ready"));
    ASSERT_EQ(unlink(path.c_str()), 0);  // as a careless clean-up would
    ChildProcess second;
    ASSERT_TRUE(second.start({binPath("servicemanager")}, withSocket(path)));
    ASSERT_TRUE(second.waitForLine("ready"));

    const int status = first.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(answers(path));
    EXPECT_EQ(second.stop(SIGTERM), 0);
    EXPECT_NE(lstat(path.c_str(), &st), 0);  // its own socket it does remove
}

// Two managers started at once over a stale socket: exactly one serves.
TEST(DaemonLifecycle, OfTwoManagersStartedTogetherOneServes) {
    for (int trial = 0; trial < 10; ++trial) {
        TempDir dir;
        const std::string path = dir.path() + "/sm.sock";
        int stale = wire::listenUnix(path, 1);
        ASSERT_GE(stale, 0);
        close(stale);  // the file stays, nobody listens
        ChildProcess a;
        ChildProcess b;
        ASSERT_TRUE(a.start({binPath("servicemanager")}, withSocket(path)));
        ASSERT_TRUE(b.start({binPath("servicemanager")}, withSocket(path)));
        const bool aReady = a.waitForLine("ready");
        const bool bReady = b.waitForLine("ready");
        EXPECT_NE(aReady, bReady) << "trial " << trial;
        ChildProcess& loser = aReady ? b : a;
        const int status = loser.waitExit();
        ASSERT_TRUE(WIFEXITED(status)) << "trial " << trial << ": " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << "trial " << trial;
        EXPECT_TRUE(answers(path)) << "trial " << trial;
    }
}

#ifndef __NR_fchmodat2
#define __NR_fchmodat2 452  // the same number on every architecture
#endif

// Makes any change of a file's mode by path (chmod, fchmodat, fchmodat2) kill
// the calling process from now on, exec included; false when no filter can be
// installed (qemu-user refuses one).
bool killOnModeChangeByPath() {
    const unsigned byPath[] = {
#ifdef __NR_chmod
        __NR_chmod,
#endif
        __NR_fchmodat, __NR_fchmodat2};
    const unsigned count = unsigned(std::size(byPath));
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (unsigned i = 0; i < count; ++i) {
        // Equal: on to the kill, past the remaining tests and the allow.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, byPath[i],
                                   static_cast<unsigned char>(count - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// The socket gets its mode as bind makes it, whatever the umask the manager
// inherits: a mode set by path afterwards could follow a link that someone
// swapped in meanwhile. The manager runs where a change of mode by path
// kills it.
TEST(DaemonLifecycle, TheSocketGetsItsModeAtBindNotByPath) {
    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) _exit(killOnModeChangeByPath() ? 0 : 1);
    int probed = 0;
    ASSERT_EQ(waitpid(probe, &probed, 0), probe);
    if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) {
        GTEST_SKIP() << "no system call filter can be installed here";
    }

    TempDir dir;
    const std::string path = dir.path() + "/sm.sock";
    ChildProcess manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, withSocket(path, [] {
                                  umask(077);
                                  if (!killOnModeChangeByPath()) _exit(126);
                              })));
    ASSERT_TRUE(manager.waitForLine("ready"));
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(manager.stop(SIGTERM), 0);
}

TEST(DaemonLifecycle, ASocketPathOverTheLimitIsAClearError) {
    TempDir dir;
    const std::string path = dir.path() + "/" + std::string(120, 's') + ".sock";
    ChildProcess manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, withSocket(path)));
    manager.readOutput(Clock::now() + kDeadline);
    int status = manager.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(manager.errors(), "servicemanager: socket path too long: " + path + "\n");

    ChildProcess tool;
    ASSERT_TRUE(tool.start({"service", "list"}, {binPath("service"),
                                                 {"SERVICEMANAGER_SOCKET=" + path}, nullptr,
                                                 testcommon::ErrorStream::kPipe}));
    tool.readOutput(Clock::now() + kDeadline);
    status = tool.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 20);
    EXPECT_NE(tool.errors().find("socket path too long: " + path), std::string::npos)
        << tool.errors();
}

// A manager still starting (waiting for the path's lock that another holds)
// and a fixture waiting on a manager that never answers both end on a stop
// signal, with status 0.
TEST(DaemonLifecycle, StopSignalsEndDaemonsWhileTheyStart) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir dir;
        const std::string path = dir.path() + "/sm.sock";
        int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        ChildProcess manager;
        ASSERT_TRUE(manager.start({binPath("servicemanager")}, withSocket(path)));
        ASSERT_TRUE(waitForOpenFile(manager.pid(), path + ".lock")) << sig;
        int status = manager.stop(sig);
        ASSERT_TRUE(WIFEXITED(status)) << sig << ": " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
        close(lock);

        // A "manager" that takes the registration and never answers it.
        int listenFd = wire::listenUnix(path, 4);
        ASSERT_GE(listenFd, 0);
        ChildProcess fixture;
        ASSERT_TRUE(fixture.start({binPath("fixture-service"), "echo", "a", "x.I"},
                                  withSocket(path)));
        int conn = -1;
        const auto end = Clock::now() + kDeadline;
        while (conn < 0 && Clock::now() < end) {
            conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(conn, 0) << sig;
        std::vector<uint8_t> request;
        ASSERT_TRUE(wire::recvFrame(conn, wire::kMaxRequest, &request)) << sig;
        status = fixture.stop(sig);
        ASSERT_TRUE(WIFEXITED(status)) << sig << ": " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
        close(conn);
        close(listenFd);
    }
}

// Each program started with a standard descriptor closed has it on
// /dev/null, never on a socket of its own, while it runs (the tool is held
// in a call that never answers to be looked at).
TEST(DaemonLifecycle, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    TempDir dir;
    const std::string path = dir.path() + "/sm.sock";
    ChildProcess manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, withSocket(path)));
    ASSERT_TRUE(manager.waitForLine("ready"));
    ChildProcess hang;
    ASSERT_TRUE(hang.start({binPath("fixture-service"), "hang", "slow", "x.ISlow"},
                           withSocket(path)));
    ASSERT_TRUE(hang.waitForLine("ready"));
    setenv("SERVICEMANAGER_SOCKET", path.c_str(), 1);
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);

    for (int closed : {0, 1, 2}) {
        const auto closeIt = [closed] { close(closed); };
        const std::string fd = "/fd/" + std::to_string(closed);
        // A name of its own each round: the last round's fixture has ended,
        // but the manager may forget its name only after this round's first
        // lookup, which would then find the wrong process's name.
        const std::string name = "alpha" + std::to_string(closed);
        ChildProcess fixture;
        ASSERT_TRUE(fixture.start({binPath("fixture-service"), "echo", name, "x.IAlpha"},
                                  withSocket(path, closeIt)));
        const auto end = Clock::now() + kDeadline;
        while (sm->checkService(String16(name.c_str())) == nullptr && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(sm->checkService(String16(name.c_str())), nullptr) << closed;
        EXPECT_EQ(linkTarget("/proc/" + std::to_string(fixture.pid()) + fd), "/dev/null")
            << "fixture-service, descriptor " << closed;

        ChildProcess tool;
        ASSERT_TRUE(tool.start({"service", "call", "slow", "1"},
                               {binPath("service"), {"SERVICEMANAGER_SOCKET=" + path}, closeIt,
                                testcommon::ErrorStream::kPipe}));
        // In the call: connected to the manager and to the hanging server.
        ASSERT_TRUE(waitForSockets(tool.pid(), 2)) << closed;
        EXPECT_EQ(linkTarget("/proc/" + std::to_string(tool.pid()) + fd), "/dev/null")
            << "service, descriptor " << closed;

        ChildProcess second;
        const std::string otherPath = dir.path() + "/other.sock";
        ASSERT_TRUE(second.start({binPath("servicemanager")}, withSocket(otherPath, closeIt)));
        const auto serving = Clock::now() + kDeadline;
        while (!answers(otherPath) && Clock::now() < serving) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(answers(otherPath)) << closed;
        EXPECT_EQ(linkTarget("/proc/" + std::to_string(second.pid()) + fd), "/dev/null")
            << "servicemanager, descriptor " << closed;
        EXPECT_EQ(second.stop(SIGTERM), 0) << closed;
        EXPECT_EQ(fixture.stop(SIGTERM), 0) << closed;
    }
}

}  // namespace
