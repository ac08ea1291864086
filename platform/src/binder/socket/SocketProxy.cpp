// SocketProxy: transactions to another process over shared connections.
//
// All handles of this process to one serving process share one
// RemoteEndpoint: its idle connections, and whether it is dead. A transaction
// takes an idle connection (or connects when none is idle, for instance while
// another thread waits on a call that never answers) and puts it back once
// the reply has arrived. A process's idle connection outlives its last handle,
// so that the next handle to it (a listing asks each service in turn) finds
// it open: up to kKeptEndpoints processes are kept so, the one used least
// recently let go first. The connections to a process close as soon as one of
// them fails: its peer has ended, and the process is dead to its handles.
#include "SocketProxy.h"

#include "Wire.h"

#include "Le32.h"
#include "StreamHooks.h"

#include <binder/Parcel.h>

#include <cerrno>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace android {

struct RemoteEndpoint {
    RemoteEndpoint(std::string a, uid_t u) : address(std::move(a)), owner(u) {}
    RemoteEndpoint(const RemoteEndpoint&) = delete;
    RemoteEndpoint& operator=(const RemoteEndpoint&) = delete;
    ~RemoteEndpoint() {
        for (int fd : idle) ::close(fd);
    }

    const std::string address;
    const uid_t owner;
    std::mutex mutex;  // guards idle
    std::vector<int> idle;
    std::atomic<bool> dead{false};  // also read under gEndpointsMutex alone
};

namespace {

constexpr size_t kTransactionHeader = 12;
constexpr size_t kKeptEndpoints = 64;

// The live endpoints, so that handles to one process share its connections.
std::mutex gEndpointsMutex;
std::map<std::pair<std::string, uid_t>, std::weak_ptr<RemoteEndpoint>>* gEndpoints =
    new std::map<std::pair<std::string, uid_t>, std::weak_ptr<RemoteEndpoint>>();

// Endpoints with no handle left, most recently used first, under gEndpointsMutex.
std::list<std::shared_ptr<RemoteEndpoint>>* gKept = new std::list<std::shared_ptr<RemoteEndpoint>>();

std::shared_ptr<RemoteEndpoint> endpointFor(const std::string& address, uid_t owner) {
    std::lock_guard<std::mutex> lock(gEndpointsMutex);
    std::weak_ptr<RemoteEndpoint>& slot = (*gEndpoints)[{address, owner}];
    std::shared_ptr<RemoteEndpoint> remote = slot.lock();
    if (!remote || remote->dead) {
        remote = std::make_shared<RemoteEndpoint>(address, owner);
        slot = remote;
    }
    return remote;
}

// Lets go of an endpoint no longer kept: its idle connections close, unless
// a handle still has it, and its entry goes with it.
void dropLocked(std::shared_ptr<RemoteEndpoint> dropped) {
    const std::pair<std::string, uid_t> key{dropped->address, dropped->owner};
    dropped.reset();
    auto it = gEndpoints->find(key);
    if (it != gEndpoints->end() && it->second.expired()) gEndpoints->erase(it);
}

// A handle is gone: its endpoint is kept at the front while it lives, and
// the one used least recently goes beyond the bound, with its entry.
void release(std::shared_ptr<RemoteEndpoint> remote) {
    std::lock_guard<std::mutex> lock(gEndpointsMutex);
    gKept->remove(remote);
    std::shared_ptr<RemoteEndpoint> dropped;
    if (remote->dead) {
        dropped = std::move(remote);
    } else {
        gKept->push_front(std::move(remote));
        if (gKept->size() > kKeptEndpoints) {
            dropped = std::move(gKept->back());
            gKept->pop_back();
        }
    }
    if (dropped) dropLocked(std::move(dropped));
}

// Out of descriptors: the kept endpoint used least recently lets go of its
// connections; false when none is kept.
bool shedKept() {
    std::lock_guard<std::mutex> lock(gEndpointsMutex);
    if (gKept->empty()) return false;
    std::shared_ptr<RemoteEndpoint> dropped = std::move(gKept->back());
    gKept->pop_back();
    dropLocked(std::move(dropped));
    return true;
}

// A connection to the serving process, or -1: with *gone set when the
// process is gone or is not who it should be.
int take(RemoteEndpoint& remote, bool* gone) {
    *gone = true;
    {
        std::lock_guard<std::mutex> lock(remote.mutex);
        if (remote.dead) return -1;
        if (!remote.idle.empty()) {
            int fd = remote.idle.back();
            remote.idle.pop_back();
            return fd;
        }
    }
    int fd = wire::connectUnix(remote.address);
    while (fd < 0 && (errno == EMFILE || errno == ENFILE) && shedKept()) {
        fd = wire::connectUnix(remote.address);
    }
    if (fd < 0) {
        // Out of descriptors is this process's trouble, not the server's end:
        // say so, as the caller only sees the status.
        if (errno == EMFILE || errno == ENFILE) {
            streams::complain("cannot connect to a service: %s", strerror(errno));
            *gone = false;
        }
        return -1;
    }
    uid_t peer = 0;
    if (!wire::peerUid(fd, &peer) || peer != remote.owner) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void give(RemoteEndpoint& remote, int fd) {
    std::lock_guard<std::mutex> lock(remote.mutex);
    if (remote.dead) {
        ::close(fd);
        return;
    }
    remote.idle.push_back(fd);
}

// The process is gone (or never was who it should be): no connection to it
// is used again.
void markDead(RemoteEndpoint& remote, int fd) {
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> lock(remote.mutex);
    remote.dead = true;
    for (int idle : remote.idle) ::close(idle);
    remote.idle.clear();
}

status_t fail(Parcel* reply, status_t status) {
    if (reply) {
        reply->freeData();
        reply->setError(status);
    }
    return status;
}

}  // namespace

SocketProxy::SocketProxy(const std::string& endpoint, uint32_t handle, uid_t owner)
    : mRemote(endpointFor(endpoint, owner)), mHandle(handle) {}

SocketProxy::~SocketProxy() { release(std::move(mRemote)); }

const std::string& SocketProxy::endpoint() const { return mRemote->address; }

status_t SocketProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    streams::flushBeforeCall();  // what was printed shows before a call that may never answer
    if (data.dataSize() > wire::kMaxRequest - kTransactionHeader) {
        return fail(reply, FAILED_TRANSACTION);
    }
    std::vector<uint8_t> message;
    message.reserve(kTransactionHeader + data.dataSize());
    appendLe32(message, mHandle);
    appendLe32(message, code);
    appendLe32(message, flags);
    message.insert(message.end(), data.data(), data.data() + data.dataSize());

    bool gone = false;
    int fd = take(*mRemote, &gone);
    if (fd < 0) {
        if (gone) markDead(*mRemote, -1);
        return fail(reply, DEAD_OBJECT);
    }
    std::vector<uint8_t> answer;
    if (!wire::sendFrame(fd, message.data(), message.size()) ||
        !wire::recvReply(fd, wire::kMaxReply, &answer)) {
        markDead(*mRemote, fd);
        return fail(reply, DEAD_OBJECT);
    }
    if (answer.size() < 4) {
        markDead(*mRemote, fd);
        return fail(reply, FAILED_TRANSACTION);
    }
    give(*mRemote, fd);

    const status_t status = status_t(loadLe32(answer.data()));
    if (reply) {
        reply->setData(answer.data() + 4, answer.size() - 4);
        if (status != OK) reply->setError(status);
    }
    return status;
}

}  // namespace android
