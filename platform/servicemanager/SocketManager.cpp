// The manager on the socket transport: each client on a thread of its own
// (FrameServer.h), registration judged by the socket's peer credentials, and
// what a connection registered forgotten when it closes or when the process
// that connected ends (ProcessWatch.h).
//
// The path is claimed under a lock file beside it (PATH.lock), so that of two
// managers started at once exactly one serves: a socket there that nobody
// answers on is removed, and at exit the socket goes only if it is still the
// one bound here (same device and inode), so a successor's stays.
#include "ManagerLoops.h"

#include "Le32.h"
#include "Requests.h"
#include "SocketPath.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using android::Parcel;
using android::status_t;

namespace servicemanager {

namespace {

static_assert(8 + kMaxServices * (4 + 2 * (kMaxNameUnits + 1) + 2) <= android::wire::kMaxReply,
              "a full registry's listing must fit in one reply");

// As many descriptors as the system lets this process have, for connections.
void raiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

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
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    const char* trouble = nullptr;
    if (fd < 0 || fstat(fd, &st) < 0) {
        trouble = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        trouble = "not a regular file";
    }
    // Another manager holds it only while it probes and binds; one stopped
    // there is given up on after a while.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    while (trouble == nullptr && flock(fd, LOCK_EX | LOCK_NB) < 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            trouble = strerror(errno);
        } else if (std::chrono::steady_clock::now() >= end) {
            trouble = "held by another process";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (trouble == nullptr) return fd;
    fprintf(stderr, "servicemanager: cannot use lock file %s: %s\n", lockPath.c_str(), trouble);
    if (fd >= 0) close(fd);
    return -1;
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
    const int fd = android::wire::connectUnix(path);
    if (fd >= 0) close(fd);
    if (fd >= 0 || errno == ETIMEDOUT) {  // answering, or alive but too busy to accept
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

int claimSocket(const std::string& path) {
    if (path.size() > android::wire::kMaxEndpoint) {
        fprintf(stderr, "servicemanager: socket path too long: %s\n", path.c_str());
        return -1;
    }
    const int lock = lockBeside(path);
    if (lock < 0) return -1;
    const int fd = clearPath(path) ? bindAndRemember(path) : -1;
    close(lock);
    return fd;
}

// A registration is the connection's, and its process's while that is watched.
status_t add(Registry* registry, const android::FramePeer& peer, ProcessWatch* processes,
             const android::String16& name, Service service) {
    if (service.endpoint.empty() || service.endpoint.size() > android::wire::kMaxEndpoint) {
        return android::BAD_VALUE;
    }
    const Owner owner = Owner(peer.id);
    service.owner = owner;
    const status_t status = registry->add(name, std::move(service));
    if (status != android::OK || processes == nullptr ||
        processes->watch(owner, peer.pid, peer.since)) {
        return status;
    }
    // Only what the process left behind still speaks for it.
    registry->forgetOwner(owner);
    return android::DEAD_OBJECT;
}

}  // namespace

bool answerSocketRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                         size_t len, android::FrameReply* out, ProcessWatch* processes) {
    Parcel request;
    request.setData(body, len);
    const int32_t code = request.readInt32();
    Carrier carrier;
    carrier.readService = [](const Parcel& data, Service* service) {
        if (!android::wire::readBytes(data, &service->endpoint)) return false;
        service->handle = uint32_t(data.readInt32());
        return data.errorCheck() == android::OK;
    };
    carrier.writeService = [](const Service& service, Parcel* reply) {
        android::wire::writeBytes(reply, service.endpoint);
        reply->writeInt32(int32_t(service.handle));
        reply->writeInt32(int32_t(service.uid));
    };
    carrier.add = [=, &peer](const android::String16& name, const Service& service) {
        return add(registry, peer, processes, name, service);
    };
    Parcel reply;
    reply.writeInt32(0);  // the status, once known
    status_t status;
    std::shared_ptr<const std::vector<uint8_t>> listing;
    if (request.errorCheck() != android::OK ||
        !answer(registry, carrier, code, peer.uid, request, &status, &reply, &listing)) {
        return false;
    }
    out->bytes.assign(reply.data(), reply.data() + reply.dataSize());
    android::storeLe32(out->bytes.data(), uint32_t(status));
    if (status == android::OK) out->shared = std::move(listing);
    return true;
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

bool startSocketManager() {
    raiseDescriptorLimit();
    std::string path;
    std::string why;
    std::string passedOver;
    if (!android::serviceManagerSocketPath(true, &path, &why, &passedOver)) {
        fprintf(stderr, "servicemanager: %s\n", why.c_str());
        return false;
    }
    // Clients follow the same rule without a word: the one place to say where
    // the manager went is here.
    if (!passedOver.empty()) {
        fprintf(stderr, "servicemanager: %s; listening at %s instead\n", passedOver.c_str(),
                path.c_str());
    }
    int listenFd = claimSocket(path);
    if (listenFd < 0) return false;

    // Lives as long as the process; its threads may still use it during exit.
    auto* registry = new Registry(android::wire::kMaxReply);
    auto* processes = new ProcessWatch([registry](Owner owner) { registry->forgetOwner(owner); });
    android::FrameHandlers handlers;
    handlers.answer = [registry, processes](const android::FramePeer& peer, const uint8_t* body,
                                            size_t len, android::FrameReply* reply) {
        return answerSocketRequest(registry, peer, body, len, reply, processes);
    };
    handlers.closed = [registry, processes](const android::FramePeer& peer) {
        processes->forget(Owner(peer.id));
        registry->forgetOwner(Owner(peer.id));
    };
    if (!android::startFrameServer(listenFd, std::move(handlers), false)) {
        fprintf(stderr, "servicemanager: cannot serve\n");
        releaseSocket();
        return false;
    }
    return true;
}

}  // namespace servicemanager
