// The manager on the socket transport.
//
// Listens on the socket path of the platform (SERVICEMANAGER_SOCKET or the
// per-user default) and serves each client on a thread of its own (FrameServer.h).
// A request is a parcel in a frame (see Wire.h); one whose fields do not
// parse, or with an unknown op, ends that connection only. Registration is
// judged by the peer credentials of the socket; the lookup answer carries
// the registering process's user, whom the client then expects at the
// endpoint. What a connection registered is forgotten when it closes, or
// when the process that connected ends: a child it forked may hold the
// connection (and the serving socket) long after, serving nothing.
#include "SocketManager.h"

#include "Requests.h"
#include "SocketClaim.h"
#include "SocketPath.h"
#include "StopSignals.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

using android::Parcel;

namespace servicemanager {

namespace {

static_assert(8 + kMaxServices * (4 + 2 * (kMaxNameUnits + 1) + 2) <= android::wire::kMaxReply,
              "a full registry's listing must fit in one reply");

constexpr struct {
    int32_t op;
    Op request;
} kOps[] = {
    {android::wire::kOpPing, Op::kPing},
    {android::wire::kOpCheck, Op::kCheck},
    {android::wire::kOpList, Op::kList},
    {android::wire::kOpAdd, Op::kAdd},
};

// The request's fields after its op; false when they do not parse.
bool readFields(const Parcel& body, Request* request) {
    if (request->op == Op::kCheck || request->op == Op::kAdd) {
        request->name = body.readString16();
    }
    if (request->op == Op::kAdd) {
        if (!android::wire::readBytes(body, &request->service.endpoint)) return false;
        request->service.handle = uint32_t(body.readInt32());
    }
    return body.errorCheck() == android::OK;
}

void writeAnswer(const Request& request, const Answer& a, Parcel* reply) {
    reply->writeInt32(a.status);
    if (a.status != android::OK) return;
    if (request.op == Op::kCheck) {
        reply->writeInt32(a.found ? 1 : 0);
        if (!a.found) return;
        android::wire::writeBytes(reply, a.service.endpoint);
        reply->writeInt32(int32_t(a.service.handle));
        reply->writeInt32(int32_t(a.service.uid));
    }
}

// As many descriptors as the system lets this process have, for connections.
void raiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace

bool answerSocketRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                         size_t len, android::FrameReply* out, ProcessWatch* processes) {
    Parcel parcel;
    parcel.setData(body, len);
    const int32_t op = parcel.readInt32();
    if (parcel.errorCheck() != android::OK) return false;
    Request request;
    const auto* known = std::find_if(std::begin(kOps), std::end(kOps),
                                     [op](const auto& entry) { return entry.op == op; });
    if (known == std::end(kOps)) return false;
    request.op = known->request;
    request.sender = peer.uid;
    if (!readFields(parcel, &request)) return false;
    request.service.uid = peer.uid;
    request.service.owner = peer.id;

    Answer a;
    const std::string& endpoint = request.service.endpoint;
    if (request.op == Op::kAdd &&
        (endpoint.empty() || endpoint.size() > android::wire::kMaxEndpoint)) {
        a.status = android::BAD_VALUE;
    } else {
        a = answer(registry, request);
    }
    if (request.op == Op::kAdd && a.status == android::OK && processes != nullptr &&
        !processes->watch(peer.id, peer.pid, peer.since)) {
        // Only what the process left behind still speaks for it.
        registry->forgetOwner(peer.id);
        a.status = android::DEAD_OBJECT;
    }
    Parcel reply;
    writeAnswer(request, a, &reply);
    out->bytes.assign(reply.data(), reply.data() + reply.dataSize());
    if (a.status == android::OK) out->shared = std::move(a.listing);
    return true;
}

int runSocketManager() {
    if (!android::endOnStopSignals(releaseSocket)) {
        fprintf(stderr, "servicemanager: cannot wait for stop signals\n");
        return 1;
    }
    raiseDescriptorLimit();

    std::string path;
    std::string why;
    std::string passedOver;
    if (!android::serviceManagerSocketPath(true, &path, &why, &passedOver)) {
        fprintf(stderr, "servicemanager: %s\n", why.c_str());
        android::endDaemon(1);
    }
    // Clients follow the same rule without a word: the one place to say where
    // the manager went is here.
    if (!passedOver.empty()) {
        fprintf(stderr, "servicemanager: %s; listening at %s instead\n", passedOver.c_str(),
                path.c_str());
    }
    int listenFd = claimSocket(path);
    if (listenFd < 0) android::endDaemon(1);

    // Lives as long as the process; its threads may still use it during exit.
    auto* registry = new Registry(android::wire::kMaxReply);
    auto* processes = new ProcessWatch([registry](uint64_t owner) { registry->forgetOwner(owner); });
    android::FrameHandlers handlers;
    handlers.answer = [registry, processes](const android::FramePeer& peer, const uint8_t* body,
                                            size_t len, android::FrameReply* reply) {
        return answerSocketRequest(registry, peer, body, len, reply, processes);
    };
    handlers.closed = [registry, processes](const android::FramePeer& peer) {
        processes->forget(peer.id);
        registry->forgetOwner(peer.id);
    };
    if (!android::startFrameServer(listenFd, std::move(handlers),
                                   android::defaultFrameLimits(android::wire::kMaxRequest))) {
        fprintf(stderr, "servicemanager: cannot serve\n");
        releaseSocket();
        android::endDaemon(1);
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}

}  // namespace servicemanager
