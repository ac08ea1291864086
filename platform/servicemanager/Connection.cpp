// One client of the service manager: requests in, replies out.
//
// Requests and replies are parcels in frames (see Wire.h). A frame over
// 1 MiB, a truncated frame, an unknown op or a request whose fields do not
// parse ends this connection only. Registration is allowed to the manager's
// own user and to root, judged by the peer credentials of the socket.
#include "Connection.h"

#include "Wire.h"

#include <binder/Parcel.h>
#include <utils/Errors.h>

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

using android::Parcel;
using android::String16;
using android::status_t;

namespace servicemanager {

namespace {

constexpr size_t kMaxEndpoint = 107;  // what fits in a Unix socket address

struct Client {
    int fd;
    uint64_t id;
    bool mayRegister;
    std::set<String16> registered;
};

bool peerMayRegister(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) return false;
    return cred.uid == 0 || cred.uid == getuid();
}

std::string narrowAscii(const String16& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.c_str()[i] > 0x7f) return std::string();
        out.push_back(char(s.c_str()[i]));
    }
    return out;
}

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
    reply->writeString16(String16(entry.endpoint.data(), entry.endpoint.size()));
    reply->writeInt32(int32_t(entry.handle));
    return true;
}

bool handleList(Registry* registry, Parcel* reply) {
    std::vector<String16> names = registry->names();
    reply->writeInt32(android::OK);
    reply->writeInt32(int32_t(names.size()));
    for (const auto& n : names) reply->writeString16(n);
    return true;
}

bool handleAdd(const Parcel& request, Client* client, Registry* registry, Parcel* reply) {
    String16 name = request.readString16();
    String16 endpoint16 = request.readString16();
    int32_t handle = request.readInt32();
    if (request.errorCheck() != android::OK) return false;
    std::string endpoint = narrowAscii(endpoint16);
    status_t status = android::OK;
    if (!client->mayRegister) {
        status = android::PERMISSION_DENIED;
    } else if (endpoint.empty() || endpoint.size() > kMaxEndpoint) {
        status = android::BAD_VALUE;
    } else {
        registry->add(name, Entry{endpoint, uint32_t(handle), client->id});
        client->registered.insert(name);
    }
    reply->writeInt32(status);
    return true;
}

// False when the request is malformed and the connection must end.
bool handleRequest(const std::vector<uint8_t>& body, Client* client, Registry* registry,
                   Parcel* reply) {
    Parcel request;
    request.setData(body.data(), body.size());
    int32_t op = request.readInt32();
    if (request.errorCheck() != android::OK) return false;
    switch (op) {
        case android::wire::kOpCheck: return handleCheck(request, registry, reply);
        case android::wire::kOpList: return handleList(registry, reply);
        case android::wire::kOpAdd: return handleAdd(request, client, registry, reply);
        default: return false;
    }
}

std::atomic<uint64_t> gNextClientId{1};

}  // namespace

void serveClient(int fd, Registry* registry) {
    Client client{fd, gNextClientId++, peerMayRegister(fd), {}};
    std::vector<uint8_t> body;
    while (android::wire::recvFrame(fd, android::wire::kMaxRequest, &body)) {
        Parcel reply;
        if (!handleRequest(body, &client, registry, &reply)) break;
        if (!android::wire::sendFrame(fd, reply.data(), reply.dataSize())) break;
    }
    registry->forgetOwner(client.id, client.registered);
    ::close(fd);
}

}  // namespace servicemanager
