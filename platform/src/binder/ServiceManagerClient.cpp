// defaultServiceManager(): the client of the service manager process.
//
// Each call connects afresh and gives null at once when nothing answers on
// the socket. Requests on one manager object share its one connection. The
// manager forgets names when the connection that registered them closes, so
// a manager object that has registered a service is kept (with its
// connection) until the process ends.
#include <binder/IServiceManager.h>

#include "BinderServer.h"
#include "BpBinder.h"
#include "SocketPath.h"
#include "Wire.h"
#include "kernel/KernelBackend.h"

#include <binder/Binder.h>
#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include <mutex>
#include <unistd.h>
#include <vector>

namespace android {

namespace {

class BpServiceManager : public IServiceManager {
public:
    explicit BpServiceManager(int fd) : mFd(fd) {}

    sp<IBinder> checkService(const String16& name) const override {
        Parcel request;
        request.writeInt32(wire::kOpCheck);
        request.writeString16(name);
        Parcel reply;
        if (roundTrip(request, &reply) != OK || reply.readInt32() == 0) return nullptr;
        String16 endpoint = reply.readString16();
        int32_t handle = reply.readInt32();
        if (reply.errorCheck() != OK || endpoint.size() == 0) return nullptr;
        return sp<IBinder>(new BpBinder(narrow(endpoint), uint32_t(handle)));
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Parcel request;
        request.writeInt32(wire::kOpList);
        Parcel reply;
        if (roundTrip(request, &reply) != OK) return names;
        const int32_t count = reply.readInt32();
        for (int32_t i = 0; i < count && reply.errorCheck() == OK; ++i) {
            String16 name = reply.readString16();
            if (reply.errorCheck() == OK) names.add(std::move(name));
        }
        return names;
    }

    status_t addService(const String16& name, const sp<IBinder>& service) override {
        std::string endpoint;
        uint32_t handle = 0;
        if (!reach(service, &endpoint, &handle)) return BAD_VALUE;
        Parcel request;
        request.writeInt32(wire::kOpAdd);
        request.writeString16(name);
        request.writeString16(String16(endpoint.data(), endpoint.size()));
        request.writeInt32(int32_t(handle));
        Parcel reply;
        status_t status = roundTrip(request, &reply);
        if (status == OK) keepForever();
        return status;
    }

protected:
    ~BpServiceManager() override { ::close(mFd); }

private:
    // The endpoint is ASCII (a socket address); it travels as UTF-16 units.
    static std::string narrow(const String16& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) out.push_back(char(s.c_str()[i] & 0xFF));
        return out;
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
    // reply parcel is left positioned after it.
    status_t roundTrip(const Parcel& request, Parcel* reply) const {
        flushTextOutput();  // what was printed shows before the manager is asked
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<uint8_t> answer;
        if (mFd < 0 || !wire::sendFrame(mFd, request.data(), request.dataSize()) ||
            !wire::recvReply(mFd, wire::kMaxReply, &answer)) {
            return DEAD_OBJECT;
        }
        reply->setData(answer.data(), answer.size());
        status_t status = reply->readInt32();
        if (reply->errorCheck() != OK) return FAILED_TRANSACTION;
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
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    if (kernel::selected()) return kernel::serviceManager();
    std::string path;
    std::string why;
    if (!serviceManagerSocketPath(false, &path, &why)) return nullptr;
    int fd = wire::connectUnix(path);
    if (fd < 0) return nullptr;
    return sp<IServiceManager>(new BpServiceManager(fd));
}

}  // namespace android
