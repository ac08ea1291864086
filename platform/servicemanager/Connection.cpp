// One client of the service manager: requests in, replies out.
//
// Requests and replies are parcels in frames (see Wire.h). An unknown op or a
// request whose fields do not parse ends this connection only. Registration
// is allowed to the manager's own user and to root, judged by the peer
// credentials of the socket; the lookup answer carries the registering
// process's user, whom the client then expects at the endpoint.
#include "Connection.h"

#include "Wire.h"

#include <binder/Parcel.h>
#include <utils/Errors.h>

#include <unistd.h>

using android::Parcel;
using android::String16;
using android::status_t;

namespace servicemanager {

namespace {

bool handleCheck(const Parcel& request, Registry* registry, Parcel* reply) {
    String16 name = request.readString16();
    if (request.errorCheck() != android::OK) return false;
    Entry entry;
    reply->writeInt32(android::OK);
    if (!registry->find(name, &entry)) {
        reply->writeInt32(0);
        return true;
    }
    reply->writeInt32(1);
    android::wire::writeBytes(reply, entry.endpoint);
    reply->writeInt32(int32_t(entry.handle));
    reply->writeInt32(int32_t(entry.uid));
    return true;
}

bool handleList(Registry* registry, Parcel* reply) {
    std::vector<String16> names = registry->names();
    reply->writeInt32(android::OK);
    reply->writeInt32(int32_t(names.size()));
    for (const auto& n : names) reply->writeString16(n);
    return true;
}

bool handleAdd(const Parcel& request, const android::FramePeer& peer, Registry* registry,
               Parcel* reply) {
    String16 name = request.readString16();
    std::string endpoint;
    const bool haveEndpoint = android::wire::readBytes(request, &endpoint);
    int32_t handle = request.readInt32();
    if (!haveEndpoint || request.errorCheck() != android::OK) return false;
    status_t status = android::OK;
    if (peer.uid != 0 && peer.uid != geteuid()) {
        status = android::PERMISSION_DENIED;
    } else if (endpoint.empty() || endpoint.size() > android::wire::kMaxEndpoint) {
        status = android::BAD_VALUE;
    } else {
        status = registry->add(name, Entry{endpoint, uint32_t(handle), peer.uid, peer.id});
    }
    reply->writeInt32(status);
    return true;
}

}  // namespace

bool answerRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                   size_t len, std::vector<uint8_t>* out) {
    Parcel request;
    request.setData(body, len);
    int32_t op = request.readInt32();
    if (request.errorCheck() != android::OK) return false;
    Parcel reply;
    bool ok = false;
    switch (op) {
        case android::wire::kOpCheck: ok = handleCheck(request, registry, &reply); break;
        case android::wire::kOpList: ok = handleList(registry, &reply); break;
        case android::wire::kOpAdd: ok = handleAdd(request, peer, registry, &reply); break;
        default: return false;
    }
    if (ok) out->assign(reply.data(), reply.data() + reply.dataSize());
    return ok;
}

void connectionEnded(Registry* registry, const android::FramePeer& peer) {
    registry->forgetOwner(peer.id);
}

}  // namespace servicemanager
