// defaultServiceManager(): the client of the service manager process.
//
// Each call connects afresh and gives null at once when nothing answers on
// the socket, or when what answers runs as neither this user nor root.
// Requests on one manager object share its one connection. The manager
// forgets names when the connection that registered them closes, so a manager
// object that has registered a service is kept (with its connection) until
// the process ends.
//
// A listing or lookup that cannot be had at all (the connection broke, the
// reply was refused) gives what the device gives (an empty list, a null
// handle), and one line on standard error naming the cause, so that "none"
// and "could not ask" differ for the person reading.
#include <binder/IServiceManager.h>

#include "BinderServer.h"
#include "BpBinder.h"
#include "SocketPath.h"
#include "Wire.h"
#include "kernel/KernelBackend.h"

#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace android {

namespace {

enum class Trouble { kNone, kBroken, kRefused };

const char* describe(Trouble t) {
    return t == Trouble::kBroken ? "the service manager connection broke"
                                 : "the service manager's reply was malformed or too large";
}

class BpServiceManager : public IServiceManager {
public:
    explicit BpServiceManager(int fd) : mFd(fd) {}

    sp<IBinder> checkService(const String16& name) const override {
        Parcel request;
        request.writeInt32(wire::kOpCheck);
        request.writeString16(name);
        Parcel reply;
        Trouble trouble = Trouble::kNone;
        if (roundTrip(request, &reply, &trouble) != OK) {
            complain("look up a service", trouble);
            return nullptr;
        }
        if (reply.readInt32() == 0) return nullptr;
        std::string endpoint;
        const bool haveEndpoint = wire::readBytes(reply, &endpoint);
        const int32_t handle = reply.readInt32();
        const int32_t owner = reply.readInt32();
        if (!haveEndpoint || reply.errorCheck() != OK || endpoint.empty()) {
            complain("look up a service", Trouble::kRefused);
            return nullptr;
        }
        return sp<IBinder>(new BpBinder(endpoint, uint32_t(handle), uid_t(owner)));
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Parcel request;
        request.writeInt32(wire::kOpList);
        Parcel reply;
        Trouble trouble = Trouble::kNone;
        if (roundTrip(request, &reply, &trouble) != OK) {
            complain("list services", trouble);
            return names;
        }
        const int32_t count = reply.readInt32();
        for (int32_t i = 0; i < count && reply.errorCheck() == OK; ++i) {
            String16 name = reply.readString16();
            if (reply.errorCheck() == OK) names.add(std::move(name));
        }
        if (reply.errorCheck() != OK) complain("list services", Trouble::kRefused);
        return names;
    }

    status_t addService(const String16& name, const sp<IBinder>& service) override {
        std::string endpoint;
        uint32_t handle = 0;
        if (!reach(service, &endpoint, &handle)) return BAD_VALUE;
        Parcel request;
        request.writeInt32(wire::kOpAdd);
        request.writeString16(name);
        wire::writeBytes(&request, endpoint);
        request.writeInt32(int32_t(handle));
        Parcel reply;
        Trouble trouble = Trouble::kNone;
        status_t status = roundTrip(request, &reply, &trouble);
        if (status == OK) keepForever();
        return status;
    }

protected:
    ~BpServiceManager() override { ::close(mFd); }

private:
    static void complain(const char* what, Trouble trouble) {
        fprintf(stderr, "binder: cannot %s: %s\n", what, describe(trouble));
    }

    static bool reach(const sp<IBinder>& service, std::string* endpoint, uint32_t* handle) {
        if (auto* local = dynamic_cast<BBinder*>(service.get())) {
            return publishLocalBinder(sp<BBinder>(local), endpoint, handle);
        }
        if (auto* remote = dynamic_cast<BpBinder*>(service.get())) {
            *endpoint = remote->endpoint();
            *handle = remote->handle();
            return true;
        }
        return false;
    }

    // Sends request and reads the reply's leading status into the result; the
    // reply parcel is left positioned after it. A round trip that could not
    // be had says why in *trouble.
    status_t roundTrip(const Parcel& request, Parcel* reply, Trouble* trouble) const {
        flushTextOutput();  // what was printed shows before the manager is asked
        std::lock_guard<std::mutex> lock(mMutex);
        if (mBroken) {
            *trouble = Trouble::kBroken;
            return DEAD_OBJECT;
        }
        if (!wire::sendFrame(mFd, request.data(), request.dataSize())) {
            mBroken = true;
            *trouble = Trouble::kBroken;
            return DEAD_OBJECT;
        }
        std::vector<uint8_t> answer;
        if (!wire::recvReply(mFd, wire::kMaxReply, &answer)) {
            // Nothing more on this connection can be trusted to line up.
            mBroken = true;
            *trouble = errno == EMSGSIZE ? Trouble::kRefused : Trouble::kBroken;
            return DEAD_OBJECT;
        }
        reply->setData(answer.data(), answer.size());
        status_t status = reply->readInt32();
        if (reply->errorCheck() != OK) {
            *trouble = Trouble::kRefused;
            return FAILED_TRANSACTION;
        }
        return status;
    }

    void keepForever() {
        static std::mutex mutex;
        static std::vector<sp<IServiceManager>>* kept = new std::vector<sp<IServiceManager>>();
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& m : *kept) {
            if (m.get() == this) return;
        }
        kept->push_back(sp<IServiceManager>(this));
    }

    const int mFd;
    mutable std::mutex mMutex;
    mutable bool mBroken = false;
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    if (kernel::selected()) return kernel::serviceManager();
    std::string path;
    std::string why;
    if (!serviceManagerSocketPath(false, &path, &why)) return nullptr;
    int fd = wire::connectUnix(path);
    if (fd < 0) {
        if (errno == ENAMETOOLONG) fprintf(stderr, "binder: socket path too long: %s\n", path.c_str());
        if (errno == ETIMEDOUT) fprintf(stderr, "binder: the service manager at %s does not accept\n", path.c_str());
        return nullptr;
    }
    uid_t peer = 0;
    if (!wire::peerUid(fd, &peer) || !wire::mayTalkWith(peer)) {
        fprintf(stderr, "binder: %s is served by uid %u, not this user or root\n", path.c_str(),
                unsigned(peer));
        ::close(fd);
        return nullptr;
    }
    return sp<IServiceManager>(new BpServiceManager(fd));
}

}  // namespace android
