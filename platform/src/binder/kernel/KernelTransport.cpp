// The kernel transport: the service manager's client on the driver
// (requests to handle 0), and the looper threads that serve this process's
// objects.
//
// Only a context manager of this user or root that answers this user's PING
// within transport::kFirstAnswerMs is taken for the manager; a reply from
// anyone else is not heard. A listing or lookup that cannot be had gives no
// names or a null handle and one line on standard error naming the cause,
// as on sockets; that the manager is gone is said once, not again for every
// request after it.
#include "KernelProxy.h"
#include "LocalObjects.h"
#include "ManagerProtocol.h"

#include "Transport.h"

#include <binder/Parcel.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace android {
namespace kernel {

namespace {

constexpr uint32_t kManagerHandle = 0;

status_t ask(uint32_t code, const Parcel& request, const std::vector<binder_size_t>& offsets,
             Received* reply, bool keepHandles, int waitMs = -1) {
    const status_t status = transactHandle(kManagerHandle, code, request.data(), request.dataSize(),
                                           offsets.data(), offsets.size(), 0, reply, keepHandles,
                                           waitMs);
    // A context manager of another user is no manager of ours.
    if (reply->replied && !mayTalkWith(reply->senderEuid)) return DEAD_OBJECT;
    return status;
}

constexpr transport::Complaints kWords = {
    {"the service manager is gone", "the service manager's reply was malformed or refused by the driver",
     "the service manager refused this user", "the service manager does not answer"},
    "on"};

transport::Trouble troubleOf(status_t status) {
    if (status == DEAD_OBJECT) return transport::kGone;
    return status == PERMISSION_DENIED ? transport::kRefused : transport::kMalformed;
}

// The object a reply carries at offset, when the offsets list it.
bool listedObjectAt(const Received& reply, size_t offset, flat_binder_object* obj) {
    const std::vector<binder_size_t>& listed = reply.offsets;
    return std::find(listed.begin(), listed.end(), offset) != listed.end() &&
           objectAt(reply.data.data(), reply.data.size(), offset, obj);
}

// The object of a lookup's reply, which takes over the reply's buffer.
sp<IBinder> binderFrom(const flat_binder_object& obj, binder_uintptr_t buffer) {
    if (obj.hdr.type == BINDER_TYPE_HANDLE) return sp<IBinder>(new KernelProxy(obj.handle, buffer));
    freeBuffer(buffer);
    // Our own object comes back as itself.
    if (obj.hdr.type == BINDER_TYPE_BINDER) return findLocal(obj.cookie);
    return nullptr;
}

// A flat object naming service to the driver; false for a kind of object
// that has no such name.
bool flatten(const sp<IBinder>& service, flat_binder_object* obj) {
    memset(obj, 0, sizeof *obj);
    if (auto* local = dynamic_cast<BBinder*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_BINDER;
        obj->binder = publishLocal(sp<BBinder>(local));
        obj->cookie = obj->binder;
        return true;
    }
    if (auto* remote = dynamic_cast<KernelProxy*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_HANDLE;
        obj->handle = remote->handle();
        return true;
    }
    return false;
}

class KernelServiceManager : public IServiceManager {
public:
    void complain(const char* what, status_t status) const {
        transport::complainOf(kWords, what, troubleOf(status), &mToldGone);
    }

    sp<IBinder> checkService(const String16& name) const override {
        thread_local Parcel request;  // the thread's, from lookup to lookup
        request.setData(nullptr, 0);
        request.writeString16(name);
        Received& reply = threadReply();
        const status_t status = ask(manager::kCheck, request, {}, &reply, true);
        if (status != OK) {
            freeBuffer(reply.kept);
            complain("look up a service", status);
            return nullptr;
        }
        int32_t found = -1;  // not 0 unless the reply says so
        if (reply.data.size() >= sizeof found) memcpy(&found, reply.data.data(), sizeof found);
        flat_binder_object obj{};
        if (found == 0 || !listedObjectAt(reply, sizeof found, &obj)) {
            freeBuffer(reply.kept);
            if (found != 0) complain("look up a service", FAILED_TRANSACTION);
            return nullptr;  // not registered, or no object where the reply says
        }
        return binderFrom(obj, reply.kept);
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Parcel reply;
        Received received;
        received.into = &reply;
        const status_t status = ask(manager::kList, Parcel(), {}, &received, false);
        if (status != OK) {
            complain("list services", status);
            return names;
        }
        if (!transport::readServiceNames(reply, &names)) complain("list services", FAILED_TRANSACTION);
        return names;
    }

    status_t addService(const String16& name, const sp<IBinder>& service) override {
        flat_binder_object obj;
        if (!flatten(service, &obj)) return BAD_VALUE;
        Parcel request;
        request.writeString16(name);
        const std::vector<binder_size_t> offsets = {request.dataSize()};
        request.write(&obj, sizeof obj);
        Received reply;
        return ask(manager::kAdd, request, offsets, &reply, false);
    }

private:
    mutable std::atomic<bool> mToldGone{false};
};

sp<IServiceManager> serviceManager() {
    if (!openSession()) return nullptr;
    Received reply;
    // A given-up ping leaves this thread owing the driver its late answer, so
    // that its next requests give no manager either (transactHandle).
    const status_t status = ask(manager::kPing, Parcel(), {}, &reply, false, transport::kFirstAnswerMs);
    const char* device = transport::binderDevice();
    if (reply.replied && !mayTalkWith(reply.senderEuid)) {
        transport::complainOfStranger(device, reply.senderEuid);
        return nullptr;
    }
    if (status == TIMED_OUT || status == PERMISSION_DENIED) {
        transport::complainOfManager(kWords, device, status == TIMED_OUT ? transport::kSilent
                                                                         : transport::kRefused);
        return nullptr;
    }
    if (status != OK) return nullptr;
    return sp<IServiceManager>(new KernelServiceManager());
}

}  // namespace

}  // namespace kernel

namespace transport {
const Transport kKernel = {Kind::kKernel, kernel::serviceManager, kernel::startThreadPool, kernel::joinThreadPool,
                           kernel::watchContextManager};
}  // namespace transport

}  // namespace android
