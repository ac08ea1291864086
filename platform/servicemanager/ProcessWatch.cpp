// One epoll set of pidfds, waited on by one thread for the manager's life.
#include "ProcessWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace servicemanager {

namespace {

int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// When process pid started, in clock ticks after boot (the 22nd field of
// /proc/PID/stat, after the command name in parentheses); false when it is gone.
bool startTicks(pid_t pid, uint64_t* ticks) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "re");
    if (f == nullptr) return false;
    char line[1024];
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!read) return false;
    const char* field = strrchr(line, ')');
    unsigned long long value = 0;
    // After ") ": state, then 18 fields before the start time.
    if (field == nullptr ||
        sscanf(field + 2, "%*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                          "%*s %*s %llu",
               &value) != 1) {
        return false;
    }
    *ticks = value;
    return true;
}

}  // namespace

ProcessWatch::ProcessWatch(std::function<void(uint64_t owner)> gone)
    : mGone(std::move(gone)), mEpoll(epoll_create1(EPOLL_CLOEXEC)) {
    if (mEpoll < 0) return;
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        close(mEpoll);
        mEpoll = -1;
    }
}

uint64_t ProcessWatch::now() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

bool ProcessWatch::watch(uint64_t owner, pid_t pid, uint64_t startedBy) {
    if (mEpoll < 0 || pid <= 0) return true;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mWatched.count(owner) != 0) return true;
    const int fd = pidfdOpen(pid);
    if (fd < 0) return errno != ESRCH;
    // Taken after the pidfd, which pins the pid: the process it names now
    // is the one the start time is of.
    uint64_t started = 0;
    const uint64_t hz = uint64_t(sysconf(_SC_CLK_TCK));
    const uint64_t byTicks = startedBy / 1000000000u * hz + startedBy % 1000000000u * hz / 1000000000u;
    if (!startTicks(pid, &started) || started > byTicks) {
        close(fd);
        return false;
    }
    // An owner's name may come back (a driver handle): each watch's events
    // say which watch they are of.
    const uint64_t serial = mNextSerial++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = serial;
    if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev) < 0) {
        close(fd);
        return true;
    }
    mWatched.emplace(owner, Watched{fd, serial});
    mOwners.emplace(serial, owner);
    return true;
}

void ProcessWatch::forget(uint64_t owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mWatched.find(owner);
    if (it == mWatched.end()) return;
    close(it->second.pidfd);  // closing leaves the epoll set too
    mOwners.erase(it->second.serial);
    mWatched.erase(it);
}

bool ProcessWatch::forgetWatch(uint64_t serial, uint64_t* owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mOwners.find(serial);
    if (it == mOwners.end()) return false;  // forgotten since the event came
    *owner = it->second;
    auto watched = mWatched.find(*owner);
    close(watched->second.pidfd);
    mWatched.erase(watched);
    mOwners.erase(it);
    return true;
}

void ProcessWatch::run() {
    epoll_event events[16];
    for (;;) {
        const int n = epoll_wait(mEpoll, events, 16, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // cannot wait: only the transports' own ends count
        for (int i = 0; i < n; ++i) {
            uint64_t owner = 0;
            if (forgetWatch(events[i].data.u64, &owner)) mGone(owner);
        }
    }
}

}  // namespace servicemanager
