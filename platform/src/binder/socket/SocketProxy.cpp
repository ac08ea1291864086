// SocketProxy: transactions to another process over connections its handles
// share.
//
// A handle's RemoteEndpoint holds its idle connections to the serving
// process, and whether that process is dead. A transaction takes an idle
// connection (or connects when none is idle, for instance while another
// thread waits on a call that never answers) and puts it back once the reply
// has arrived. The connections close with the last handle that shares them,
// but for those of the handle that went most recently: they are kept for the
// next handle made to the same process (a listing asks each service in
// turn), so a listing connects once, not once per service, which under
// another user's connect flood is what the listing costs. A server short of
// room shuts such an idle connection down; one found so is replaced by a
// fresh connect. The connections also close as soon as one of them fails:
// its peer has ended, and the process is dead to its handles.
#include "SocketProxy.h"

#include "Wire.h"

#include "Le32.h"
#include "Streams.h"

#include <binder/Parcel.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace android {

struct RemoteEndpoint {
    RemoteEndpoint(const std::string& a, uid_t u) : address(a), owner(u) {}
    ~RemoteEndpoint() {
        for (int fd : idle) ::close(fd);
    }

    const std::string address;
    const uid_t owner;
    std::mutex mutex;  // guards idle
    std::vector<int> idle;
    std::atomic<bool> dead{false};
};

namespace {

std::mutex gKeptMutex;
auto* gKept = new std::shared_ptr<RemoteEndpoint>();  // its handle went most recently

// The kept endpoint when it is the one asked for, else a new one.
std::shared_ptr<RemoteEndpoint> endpointFor(const std::string& address, uid_t owner) {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    const std::shared_ptr<RemoteEndpoint>& kept = *gKept;
    if (kept != nullptr && kept->owner == owner && !kept->dead && kept->address == address) {
        return kept;
    }
    return std::make_shared<RemoteEndpoint>(address, owner);
}

// Swaps remote in as the kept endpoint; the one kept before goes (out of
// the lock: its connections may close) unless handles still hold it.
void keep(std::shared_ptr<RemoteEndpoint> remote) {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    gKept->swap(remote);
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

// A connection to the serving process, or -1. Out of descriptors is this
// process's trouble; any other failure, or another user at the address,
// makes the process dead to its handles.
int take(RemoteEndpoint& remote) {
    {
        std::lock_guard<std::mutex> lock(remote.mutex);
        if (remote.dead) return -1;
        while (!remote.idle.empty()) {
            const int fd = remote.idle.back();
            remote.idle.pop_back();
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 0) return fd;
            ::close(fd);  // shut down by its server: connect afresh
        }
    }
    int fd = wire::connectUnix(remote.address);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        keep(nullptr);  // the kept endpoint's connections give way
        fd = wire::connectUnix(remote.address);
    }
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // The caller only sees the status: say why.
        streams::complain("cannot connect to a service: %s", strerror(errno));
        return -1;
    }
    uid_t peer = 0;
    if (fd < 0 || !wire::peerUid(fd, &peer) || peer != remote.owner) {
        markDead(remote, fd);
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

// A buffer that grew for a large call is given back once the call is done.
struct Trimmed {
    std::vector<uint8_t>& bytes;
    ~Trimmed() { wire::trimBuffer(&bytes); }
};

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

SocketProxy::~SocketProxy() {
    if (!mRemote->dead) keep(mRemote);
}

const std::string& SocketProxy::endpoint() const { return mRemote->address; }

status_t SocketProxy::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // What was printed shows before a call that may never answer.
    if (const status_t unwritten = streams::flushBeforeCall(); unwritten != OK) {
        return fail(reply, unwritten);
    }
    if (data.dataSize() > wire::kMaxRequest - wire::kTransactionHeader) {
        return fail(reply, FAILED_TRANSACTION);
    }
    uint8_t header[wire::kTransactionHeader];
    storeLe32(header, mHandle);
    storeLe32(header + 4, code);
    storeLe32(header + 8, flags);
    // The thread's buffer serves its calls one after the other.
    thread_local std::vector<uint8_t> answer;
    const Trimmed trimAnswer{answer};

    const int fd = take(*mRemote);
    if (fd < 0) return fail(reply, DEAD_OBJECT);
    const bool answered =
        wire::sendFrame(fd, header, sizeof header, data.data(), data.dataSize()) &&
        wire::recvReply(fd, wire::kMaxReply, &answer);
    if (!answered || answer.size() < 4) {  // too short for its status: a broken peer
        markDead(*mRemote, fd);
        return fail(reply, answered ? FAILED_TRANSACTION : DEAD_OBJECT);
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
