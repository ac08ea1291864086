// Child processes and temporary folders for the end-to-end tests.
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// Returns the raw wait status, or -1 on a waitpid error or once the deadline passes. WNOHANG keeps
// each check from blocking, so the deadline holds even if the child never ends.
int waitWithDeadline(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace

std::string binPath(const char* program) { return std::string(ZILODEC_BIN_DIR) + "/" + program; }

ChildProcess::ChildProcess(std::vector<std::string> argv, std::function<void()> beforeExec) {
    int fds[2];
    // After a failed pipe both members stay -1, so stop and waitExit return -1 and the destructor
    // does nothing.
    if (pipe2(fds, O_CLOEXEC) < 0) return;
    mPid = fork();
    if (mPid == 0) {
        // The copy made by dup2 lacks the close-on-exec flag, so it survives execv while both
        // original pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        if (beforeExec) beforeExec();
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this write end, read would never report end of file after the child's
    // exit.
    close(fds[1]);
    mOut = fds[0];
}

ChildProcess::~ChildProcess() {
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    if (mOut >= 0) close(mOut);
}

// Lines that do not match are consumed too, so a later call sees only what follows.
bool ChildProcess::waitForLine(const std::string& line) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        size_t nl;
        while ((nl = mBuffered.find('\n')) != std::string::npos) {
            std::string got = mBuffered.substr(0, nl);
            mBuffered.erase(0, nl + 1);
            if (got == line) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{mOut, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[256];
        ssize_t n = read(mOut, buf, sizeof buf);
        if (n <= 0) return false;
        mBuffered.append(buf, size_t(n));
    }
}

int ChildProcess::stop(int sig) {
    if (mPid <= 0) return -1;
    kill(mPid, sig);
    return waitExit();
}

int ChildProcess::waitExit() {
    if (mPid <= 0) return -1;
    int status = waitWithDeadline(mPid);
    // Once reaped, the pid may be reused, so it is cleared to keep the destructor from killing
    // another process. After a timeout it stays, and the destructor ends the child.
    if (status != -1) mPid = -1;
    return status;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/platform-test.XXXXXX";
    if (mkdtemp(templ.data())) mPath = templ;
}

TempDir::~TempDir() {
    if (mPath.empty()) return;
    std::string cmd = "rm -rf '" + mPath + "'";
    if (system(cmd.c_str()) != 0) {
    }
}
