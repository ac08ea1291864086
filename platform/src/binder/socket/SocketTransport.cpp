// The socket transport: the service manager's client over its Unix socket,
// and serving this process's objects on an endpoint of its own.
//
// The endpoint is one abstract Unix socket, "zilodec-binder.<pid>.<random>",
// created on first use and served a thread per connection (FrameServer.h). A
// transaction body too short for its header ends its connection only.
//
// Each defaultServiceManager() connects afresh; requests on one manager
// object share its one connection, which stays broken once it broke. The
// manager forgets names when the connection that registered them closes, so
// a manager object that has registered a service is kept (with its
// connection) until the process ends, and its closing is how a server learns
// that the manager is gone.
#include "FrameServer.h"
#include "SocketPath.h"
#include "SocketProxy.h"
#include "Wire.h"

#include "Le32.h"
#include "ManagerProtocol.h"
#include "Streams.h"
#include "Transport.h"

#include <binder/Binder.h>
#include <binder/Parcel.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <random>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace android {

namespace {

using transport::Trouble;

// ---- this process's endpoint ----

struct LocalEndpoint {
    std::mutex mutex;
    int listenFd = -1;
    bool serving = false;
    std::string address;
    std::vector<sp<BBinder>> objects;  // published objects live as long as the process
    std::unordered_map<const BBinder*, uint32_t> handles;  // each object's index in objects
};

// Never destroyed: its serving threads outlive static destruction.
LocalEndpoint& local() {
    static auto* endpoint = new LocalEndpoint();
    return *endpoint;
}

bool listenLocked(LocalEndpoint& e) {
    if (e.listenFd >= 0) return true;
    std::random_device rd;
    char name[80];
    snprintf(name, sizeof name, "zilodec-binder.%d.%08x%08x", int(getpid()), rd(), rd());
    e.address = std::string(1, '\0') + name;
    e.listenFd = wire::listenUnix(e.address, wire::kListenBacklog);
    if (e.listenFd < 0) {
        streams::complain("cannot listen: %s", strerror(errno));
        return false;
    }
    return true;
}

// Makes binder reachable from other processes: the endpoint and its handle.
bool publishLocalBinder(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle) {
    LocalEndpoint& e = local();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!listenLocked(e)) return false;
    *endpoint = e.address;
    auto found = e.handles.emplace(binder.get(), uint32_t(e.objects.size()));
    if (found.second) e.objects.push_back(binder);
    *handle = found.first->second;
    return true;
}

sp<BBinder> localObject(uint32_t handle) {
    LocalEndpoint& e = local();
    std::lock_guard<std::mutex> lock(e.mutex);
    return handle < e.objects.size() ? e.objects[handle] : sp<BBinder>();
}

bool answerTransaction(const uint8_t* request, size_t len, std::vector<uint8_t>* out) {
    if (len < wire::kTransactionHeader) return false;
    Parcel data;
    data.setData(request + wire::kTransactionHeader, len - wire::kTransactionHeader);
    Parcel reply;
    status_t status = DEAD_OBJECT;  // no such object here
    if (sp<BBinder> binder = localObject(loadLe32(request))) {
        status = binder->transact(loadLe32(request + 4), data, &reply, loadLe32(request + 8));
    }
    if (reply.dataSize() > wire::kMaxReply - 4) {
        appendLe32(*out, uint32_t(FAILED_TRANSACTION));
        return true;
    }
    out->reserve(4 + reply.dataSize());
    appendLe32(*out, uint32_t(status));
    out->insert(out->end(), reply.data(), reply.data() + reply.dataSize());
    return true;
}

// Serves the endpoint, once it can be had.
void startThreadPool() {
    LocalEndpoint& e = local();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.serving || !listenLocked(e)) return;
    FrameHandlers handlers;
    handlers.answer = [](const FramePeer&, const uint8_t* request, size_t len, FrameReply* reply) {
        return answerTransaction(request, len, &reply->bytes);
    };
    // Clients keep a connection idle between calls: shed when room runs out.
    e.serving = startFrameServer(e.listenFd, std::move(handlers), true);
}

// ---- the service manager's client ----

constexpr transport::Complaints kWords = {
    {"the service manager connection broke", "the service manager's reply was malformed or too large",
     "the service manager refused this user", "the service manager does not answer"},
    "at"};

class SocketServiceManager : public IServiceManager {
public:
    explicit SocketServiceManager(int fd) : mFd(fd) {}

    // One round trip of a PING: false when the manager serves this user,
    // else true and why not. A manager closes on a user it does not serve;
    // one that answers with an error status refuses it too.
    bool refused(Trouble* trouble) const {
        Parcel request;
        request.writeInt32(manager::kPing);
        Parcel reply;
        if (roundTrip(request, &reply, trouble) == OK) return false;
        const bool answered = reply.dataSize() >= sizeof(int32_t);
        if (*trouble == transport::kGone || answered) *trouble = transport::kRefused;
        return true;
    }

    void complain(const char* what, Trouble trouble) const {
        transport::complainOf(kWords, what, trouble, &mToldBroken);
    }

    sp<IBinder> checkService(const String16& name) const override {
        // The thread's, from lookup to lookup: a listing asks for every name.
        thread_local Parcel request;
        thread_local Parcel reply;
        request.setData(nullptr, 0);
        request.writeInt32(manager::kCheck);
        request.writeString16(name);
        Trouble trouble;
        if (roundTrip(request, &reply, &trouble) != OK) {
            complain("look up a service", trouble);
            return nullptr;
        }
        const int32_t found = reply.readInt32();
        if (found == 0 && reply.errorCheck() == OK) return nullptr;
        thread_local std::string endpoint;
        const bool haveEndpoint = wire::readBytes(reply, &endpoint);
        const int32_t handle = reply.readInt32();
        const int32_t owner = reply.readInt32();
        if (!haveEndpoint || reply.errorCheck() != OK || endpoint.empty()) {
            complain("look up a service", transport::kMalformed);
            return nullptr;
        }
        return sp<IBinder>(new SocketProxy(endpoint, uint32_t(handle), uid_t(owner)));
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Parcel request;
        request.writeInt32(manager::kList);
        Parcel reply;
        Trouble trouble;
        if (roundTrip(request, &reply, &trouble) != OK) {
            complain("list services", trouble);
        } else if (!transport::readServiceNames(reply, &names)) {
            complain("list services", transport::kMalformed);
        }
        return names;
    }

    status_t addService(const String16& name, const sp<IBinder>& service) override {
        std::string endpoint;
        uint32_t handle = 0;
        if (!reach(service, &endpoint, &handle)) return BAD_VALUE;
        Parcel request;
        request.writeInt32(manager::kAdd);
        request.writeString16(name);
        wire::writeBytes(&request, endpoint);
        request.writeInt32(int32_t(handle));
        Parcel reply;
        Trouble trouble;
        const status_t status = roundTrip(request, &reply, &trouble);
        if (status == OK) keepForever();
        return status;
    }

    int fd() const { return mFd; }

protected:
    ~SocketServiceManager() override { ::close(mFd); }

private:
    static bool reach(const sp<IBinder>& service, std::string* endpoint, uint32_t* handle) {
        if (auto* local = dynamic_cast<BBinder*>(service.get())) {
            return publishLocalBinder(sp<BBinder>(local), endpoint, handle);
        }
        if (auto* remote = dynamic_cast<SocketProxy*>(service.get())) {
            *endpoint = remote->endpoint();
            *handle = remote->handle();
            return true;
        }
        return false;
    }

    // Sends request and reads the reply's leading status into the result; the
    // reply parcel is left positioned after it. *trouble says why, for a
    // result other than OK.
    status_t roundTrip(const Parcel& request, Parcel* reply, Trouble* trouble) const {
        std::lock_guard<std::mutex> lock(mMutex);
        *trouble = transport::kGone;
        if (mBroken) return DEAD_OBJECT;
        const bool sent = wire::sendFrame(mFd, request.data(), request.dataSize());
        if (!sent || !wire::recvReply(mFd, wire::kMaxReply, &mAnswer)) {
            // Nothing more on this connection can be trusted to line up.
            mBroken = true;
            if (sent && errno == EMSGSIZE) *trouble = transport::kMalformed;
            if (errno == EAGAIN || errno == EWOULDBLOCK) *trouble = transport::kSilent;  // past limitWaits
            return DEAD_OBJECT;
        }
        *trouble = transport::kMalformed;
        reply->setData(mAnswer.data(), mAnswer.size());
        wire::trimBuffer(&mAnswer);
        const status_t status = reply->readInt32();
        return reply->errorCheck() == OK ? status : FAILED_TRANSACTION;
    }

    void keepForever();

    const int mFd;
    mutable std::mutex mMutex;
    mutable bool mBroken = false;
    mutable std::atomic<bool> mToldBroken{false};
    mutable std::vector<uint8_t> mAnswer;  // from one request to the next
};

// The managers that took registrations, with their connections; never
// destroyed, as a watcher may still poll them while the process ends.
std::mutex gKeptMutex;
auto* gKept = new std::vector<sp<SocketServiceManager>>();

void SocketServiceManager::keepForever() {
    std::lock_guard<std::mutex> lock(gKeptMutex);
    for (const auto& m : *gKept) {
        if (m.get() == this) return;
    }
    gKept->push_back(sp<SocketServiceManager>(this));
}

bool watchManager(void (*gone)()) {
    std::vector<pollfd> polled;
    {
        std::lock_guard<std::mutex> lock(gKeptMutex);
        for (const auto& m : *gKept) polled.push_back({m->fd(), POLLRDHUP, 0});
    }
    if (polled.empty()) return false;
    // Polling sees the peer's close without reading, so the requests that
    // still share these connections lose nothing.
    try {
        std::thread([polled, gone]() mutable {
            while (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno != EINTR) return;  // cannot wait: nobody is told
            }
            gone();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

sp<IServiceManager> serviceManager() {
    std::string path;
    std::string why;
    if (!serviceManagerSocketPath(false, &path, &why)) return nullptr;
    const int fd = wire::connectUnix(path);
    if (fd < 0) {
        if (errno == ENAMETOOLONG) streams::complain("socket path too long: %s", path.c_str());
        if (errno == ETIMEDOUT) {
            streams::complain("the service manager at %s does not accept", path.c_str());
        }
        return nullptr;
    }
    // Owns the connection from here: each way of giving up closes it.
    sp<SocketServiceManager> manager(new SocketServiceManager(fd));
    uid_t peer = 0;
    const bool known = wire::peerUid(fd, &peer);
    if (known && !mayTalkWith(peer)) {
        transport::complainOfStranger(path.c_str(), peer);
        return nullptr;
    }
    // Once it has answered, a request waits as long as the manager takes.
    Trouble trouble = transport::kGone;
    if (known && wire::limitWaits(fd, transport::kFirstAnswerMs) && !manager->refused(&trouble) &&
        wire::limitWaits(fd, 0)) {
        return manager;
    }
    if (trouble == transport::kRefused || trouble == transport::kSilent) {
        transport::complainOfManager(kWords, path.c_str(), trouble);
    } else {
        streams::complain("cannot reach the service manager at %s: %s", path.c_str(),
                          kWords.why[trouble]);
    }
    return nullptr;
}

}  // namespace

namespace transport {
const Transport kSocket = {Kind::kSocket, serviceManager, startThreadPool, watchManager};
}  // namespace transport

}  // namespace android
