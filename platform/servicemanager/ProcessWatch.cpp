// One epoll set of pidfds, waited on by one thread for the manager's life.
#include "ProcessWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace servicemanager {

namespace {

enum class Start { kKnown, kGone, kUnknown };

// When process pid started, in clock ticks after boot: the 22nd field of
// /proc/PID/stat, the 20th after the command name in parentheses.
Start startTicks(pid_t pid, uint64_t* ticks) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH ? Start::kGone : Start::kUnknown;
    char line[1024];
    const ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) return Start::kGone;  // reaped while it was read
    line[n] = '\0';
    const char* field = strrchr(line, ')');
    for (int skipped = 0; field != nullptr && skipped < 20; ++skipped) {
        field = strchr(field + 1, ' ');
    }
    unsigned long long value = 0;
    if (field == nullptr || sscanf(field, " %llu", &value) != 1) return Start::kUnknown;
    *ticks = value;
    return Start::kKnown;
}

uint64_t ticksOf(uint64_t ns) {
    const uint64_t hz = uint64_t(sysconf(_SC_CLK_TCK));
    return ns / 1000000000u * hz + ns % 1000000000u * hz / 1000000000u;
}

}  // namespace

ProcessWatch::ProcessWatch(std::function<void(Owner owner)> gone)
    : mGone(std::move(gone)), mEpoll(epoll_create1(EPOLL_CLOEXEC)) {
    if (mEpoll < 0) return;
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        close(mEpoll);
        mEpoll = -1;
    }
}

bool ProcessWatch::watch(Owner owner, pid_t pid, uint64_t startedBy) {
    if (mEpoll < 0 || pid <= 0) return true;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mOwners.count(owner) != 0) return true;
    uint64_t started = 0;
    Start start = startTicks(pid, &started);
    if (start == Start::kGone) return false;
    if (start == Start::kUnknown) return true;
    const Process process{pid, started};
    auto it = std::find_if(mWatched.begin(), mWatched.end(),
                           [&process](const auto& w) { return w.second.process == process; });
    if (it == mWatched.end()) {
        const int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return errno != ESRCH;
        // Again now that the pidfd pins the pid: the process it names is the
        // one whose start time was read, and it started in time.
        uint64_t again = 0;
        start = startTicks(pid, &again);
        if (start == Start::kGone || (start == Start::kKnown && again != started) ||
            started > ticksOf(startedBy)) {
            close(fd);
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev) < 0) {
            close(fd);
            return true;
        }
        it = mWatched.emplace(fd, Watched{process, {}}).first;
    }
    it->second.owners.insert(owner);
    mOwners.emplace(owner, it->first);
    return true;
}

void ProcessWatch::forget(Owner owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto o = mOwners.find(owner);
    if (o == mOwners.end()) return;
    auto w = mWatched.find(o->second);
    mOwners.erase(o);
    w->second.owners.erase(owner);
    if (!w->second.owners.empty()) return;
    close(w->first);  // closing leaves the epoll set too
    mWatched.erase(w);
}

std::set<Owner> ProcessWatch::endWatch(int pidfd) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto w = mWatched.find(pidfd);
    // Forgotten since the event came, when its number may name a process
    // that has not ended.
    pollfd ended{pidfd, POLLIN, 0};
    if (w == mWatched.end() || poll(&ended, 1, 0) <= 0) return {};
    std::set<Owner> owners = std::move(w->second.owners);
    for (Owner owner : owners) mOwners.erase(owner);
    close(pidfd);
    mWatched.erase(w);
    return owners;
}

void ProcessWatch::run() {
    epoll_event events[16];
    for (;;) {
        const int n = epoll_wait(mEpoll, events, 16, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // cannot wait: only the transports' own ends count
        for (int i = 0; i < n; ++i) {
            for (Owner owner : endWatch(events[i].data.fd)) mGone(owner);
        }
    }
}

}  // namespace servicemanager
