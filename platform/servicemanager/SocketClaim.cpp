// The socket path: probed, bound and released under a lock file.
#include "ManagerLoops.h"

#include "Wire.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace servicemanager {

namespace {

// What releaseSocket needs. The stop signal may come at any moment, on
// another thread: the rest is read only once gClaimed says it is written.
// The path is never destroyed, as the stop thread's exit may run the static
// destructors while the main thread still writes it.
std::string& gPath = *new std::string;
dev_t gDevice = 0;
ino_t gInode = 0;
std::atomic<bool> gClaimed{false};

constexpr int kLockWaitMs = 5000;

// An exclusive lock on PATH.lock, held until the descriptor closes; -1 after
// a complaint. A link or anything but a regular file there is refused.
int lockBeside(const std::string& path) {
    const std::string lockPath = path + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    const char* trouble = nullptr;
    if (fd < 0 || fstat(fd, &st) < 0) {
        trouble = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        trouble = "not a regular file";
    }
    if (trouble != nullptr) {
        fprintf(stderr, "servicemanager: cannot use lock file %s: %s\n", lockPath.c_str(), trouble);
        if (fd >= 0) close(fd);
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    while (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) {
            fprintf(stderr, "servicemanager: cannot lock %s: %s\n", lockPath.c_str(),
                    errno == EWOULDBLOCK ? "held by another process" : strerror(errno));
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

// Clears the way for our socket: false if another manager answers there or
// the path is something other than a socket.
bool clearPath(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) < 0) {
        if (errno == ENOENT) return true;
        fprintf(stderr, "servicemanager: %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        fprintf(stderr, "servicemanager: %s exists and is not a socket\n", path.c_str());
        return false;
    }
    int fd = android::wire::connectUnix(path);
    if (fd >= 0 || errno == ETIMEDOUT) {
        // Answering, or alive but too busy to accept: another manager's.
        if (fd >= 0) close(fd);
        fprintf(stderr, "servicemanager: another service manager answers on %s\n", path.c_str());
        return false;
    }
    if (errno != ECONNREFUSED) {
        fprintf(stderr, "servicemanager: cannot probe %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if (unlink(path.c_str()) < 0 && errno != ENOENT) {
        fprintf(stderr, "servicemanager: cannot remove stale %s: %s\n", path.c_str(),
                strerror(errno));
        return false;
    }
    return true;
}

int bindAndRemember(const std::string& path) {
    // Reachable by every user, so that others reach the manager and are
    // refused; who is served is decided by the peer's credentials.
    int fd = android::wire::listenUnix(path, android::wire::kListenBacklog, 0111);
    if (fd < 0) {
        fprintf(stderr, "servicemanager: cannot listen on %s: %s\n", path.c_str(),
                strerror(errno));
        return -1;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        gPath = path;
        gDevice = st.st_dev;
        gInode = st.st_ino;
        gClaimed = true;
    }
    return fd;
}

}  // namespace

int claimSocket(const std::string& path) {
    if (path.size() > android::wire::kMaxEndpoint) {
        fprintf(stderr, "servicemanager: socket path too long: %s\n", path.c_str());
        return -1;
    }
    int lock = lockBeside(path);
    if (lock < 0) return -1;
    int fd = clearPath(path) ? bindAndRemember(path) : -1;
    close(lock);
    return fd;
}

void releaseSocket() {
    if (!gClaimed) return;
    // Under the lock, so that a successor's probe and bind do not interleave.
    int lock = lockBeside(gPath);
    struct stat st;
    if (lstat(gPath.c_str(), &st) == 0 && st.st_dev == gDevice && st.st_ino == gInode) {
        unlink(gPath.c_str());
    }
    if (lock >= 0) close(lock);
}

}  // namespace servicemanager
