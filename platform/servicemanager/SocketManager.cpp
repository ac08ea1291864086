// The manager on the socket transport.
//
// Listens on the socket path of the platform (SERVICEMANAGER_SOCKET or the
// per-user default) and serves each client on a thread of its own (FrameServer.h).
// A request is a parcel in a frame (see Wire.h); one whose fields do not
// parse, or with an unknown code, ends that connection only. Registration is
// judged by the peer credentials of the socket; the lookup answer carries
// the registering process's user, whom the client then expects at the
// endpoint. What a connection registered is forgotten when it closes, or
// when the process that connected ends: a child it forked may hold the
// connection (and the serving socket) long after, serving nothing.
#include "ManagerLoops.h"

#include "Le32.h"
#include "Requests.h"
#include "SocketPath.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <cstdio>
#include <sys/resource.h>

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

// Who sent a request, and what is kept in step with its registrations.
struct Connection {
    Registry* registry;
    const android::FramePeer& peer;
    ProcessWatch* processes;
};

status_t add(const Connection& c, const android::String16& name, Service service) {
    if (service.endpoint.empty() || service.endpoint.size() > android::wire::kMaxEndpoint) {
        return android::BAD_VALUE;
    }
    const Owner owner = Owner(c.peer.id);
    service.owner = owner;
    const status_t status = c.registry->add(name, std::move(service));
    if (status != android::OK || c.processes == nullptr ||
        c.processes->watch(owner, c.peer.pid, c.peer.since)) {
        return status;
    }
    // Only what the process left behind still speaks for it.
    c.registry->forgetOwner(owner);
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
    const Connection connection{registry, peer, processes};
    carrier.add = [&connection](const android::String16& name, const Service& service) {
        return add(connection, name, service);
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
