#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace servicetest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

std::string binary(const char* name) { return std::string(ZILODEC_BIN_DIR) + "/" + name; }

// The test's environment with SERVICEMANAGER_SOCKET pointing at our manager.
std::vector<std::string> childEnvironment(const std::string& socketPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        if (strncmp(*e, "SERVICEMANAGER_SOCKET=", 22) != 0) env.emplace_back(*e);
    }
    env.push_back("SERVICEMANAGER_SOCKET=" + socketPath);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (std::string& w : words) result.push_back(&w[0]);
    result.push_back(nullptr);
    return result;
}

// Starts path with argv and the given environment; its standard output and
// error go to outFd and errFd (-1 keeps ours). Returns the pid, or -1.
pid_t spawn(const std::string& path, std::vector<std::string> argv, const std::string& socketPath,
            int outFd, int errFd) {
    std::vector<std::string> env = childEnvironment(socketPath);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Reaps pid; after the deadline it is killed first. Returns the exit status,
// or -1 when it did not exit by itself.
int reap(pid_t pid, Clock::time_point deadline) {
    int wstatus = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -1;
        }
        usleep(5000);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

int millisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Reads fds into the strings until each reaches end of file, `done` says
// enough, or the deadline passes. Closes nothing.
template <typename Done>
void drain(int fds[2], std::string* sinks[2], Clock::time_point deadline, Done done) {
    bool open[2] = {fds[0] >= 0, fds[1] >= 0};
    while ((open[0] || open[1]) && !done()) {
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; i++) {
            if (!open[i]) continue;
            p[n] = {fds[i], POLLIN, 0};
            which[n++] = i;
        }
        const int timeout = millisLeft(deadline);
        if (timeout == 0 || poll(p, n, timeout) <= 0) return;
        for (nfds_t k = 0; k < n; k++) {
            if (p[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(p[k].fd, buffer, sizeof buffer);
            if (got <= 0) {
                open[which[k]] = false;
            } else {
                sinks[which[k]]->append(buffer, size_t(got));
            }
        }
    }
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string makeTempDir() {
    char pattern[] = "/tmp/service-test-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
}

void removeTempDir(const std::string& dir, const std::string& socketPath) {
    if (dir.empty()) return;
    unlink(socketPath.c_str());
    rmdir(dir.c_str());
}

}  // namespace

bool Daemon::start(const std::vector<std::string>& args, const std::string& socketPath) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        mError = "pipe failed";
        return false;
    }
    mPid = spawn(binary(args[0].c_str()), args, socketPath, pipeFds[1], -1);
    close(pipeFds[1]);
    mOut = pipeFds[0];
    if (mPid < 0) {
        mError = "cannot start " + binary(args[0].c_str());
        return false;
    }

    std::string out;
    std::string ignored;
    int fds[2] = {mOut, -1};
    std::string* sinks[2] = {&out, &ignored};
    drain(fds, sinks, Clock::now() + kDeadline,
          [&] { return out.find("ready\n") != std::string::npos; });
    if (out.find("ready\n") == std::string::npos) {
        mError = args[0] + " did not print ready; it printed: " + out;
        return false;
    }
    return true;
}

void Daemon::stop() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        reap(mPid, Clock::now() + kDeadline);
        mPid = -1;
    }
    // Kept open until now so that the daemon never writes to a closed pipe.
    closeFd(mOut);
}

World::World(const std::vector<std::string>& fixtureServices) {
    mDir = makeTempDir();
    if (mDir.empty()) {
        mError = "mkdtemp failed";
        return;
    }
    mSocketPath = mDir + "/servicemanager.sock";
    if (!mServiceManager.start({"servicemanager"}, mSocketPath)) {
        mError = mServiceManager.error();
        return;
    }
    std::vector<std::string> args = {"fixture-service"};
    args.insert(args.end(), fixtureServices.begin(), fixtureServices.end());
    if (!mFixture.start(args, mSocketPath)) mError = mFixture.error();
}

World::~World() {
    mFixture.stop();
    mServiceManager.stop();
    removeTempDir(mDir, mSocketPath);
}

NoWorld::NoWorld() {
    mDir = makeTempDir();
    mSocketPath = mDir + "/nobody-listens.sock";
}

NoWorld::~NoWorld() { removeTempDir(mDir, mSocketPath); }

static Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath,
                       bool onePipe, const std::string* expectedOut) {
    Outcome outcome;
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0) return outcome;
    if (!onePipe && pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return outcome;
    }

    std::vector<std::string> argv = {"service"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(binary("service"), argv, socketPath, outPipe[1],
                            onePipe ? outPipe[1] : errPipe[1]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);

    const auto deadline = Clock::now() + kDeadline;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    if (pid > 0) {
        drain(fds, sinks, deadline, [&] {
            return expectedOut != nullptr && outcome.out.size() >= expectedOut->size();
        });
        if (expectedOut != nullptr) kill(pid, SIGKILL);
        outcome.status = reap(pid, deadline);
        // The child is gone: whatever it still wrote is read without waiting.
        drain(fds, sinks, Clock::now() + std::chrono::seconds(1), [] { return false; });
    }
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    return outcome;
}

Outcome runService(const std::vector<std::string>& args, const std::string& socketPath,
                   bool onePipe) {
    return runTool(args, socketPath, onePipe, nullptr);
}

Outcome runServiceUntil(const std::vector<std::string>& args, const std::string& socketPath,
                        const std::string& expected) {
    return runTool(args, socketPath, false, &expected);
}

}  // namespace servicetest
