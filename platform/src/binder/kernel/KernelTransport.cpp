// The kernel transport: the service manager's client on the driver
// (requests to handle 0), the proxies of handles, and this process's
// published objects with the loopers that serve them. A transaction
// reaches a BBinder only from this user or root; any other sender gets
// PERMISSION_DENIED.
#include "DriverSession.h"
#include "ManagerProtocol.h"
#include "Streams.h"
#include "Transport.h"

#include <binder/Binder.h>
#include <binder/Parcel.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/ioctl.h>

namespace android {
namespace kernel {

namespace {

constexpr uint32_t kManagerHandle = 0;
// Looper threads the driver may ask a serving process to start.
constexpr uint32_t kMaxLoopers = 15;

// A handle of the driver. It takes over the reply buffer the handle came in,
// whose reference the driver keeps until the buffer is freed: the first
// transaction rides on it (a lookup and its descriptor query need no other);
// a later one takes a reference of the proxy's own and gives the buffer
// back, leaving the whole mapping to the replies.
class KernelProxy : public IBinder {
public:
    KernelProxy(uint32_t handle, binder_uintptr_t buffer) : mHandle(handle), mBuffer(buffer) {}

    // Every call waits for its answer: no caller of this platform sends one-way.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t /*flags*/ = 0) override {
        // The acquire goes before the free: the handle never goes without a reference.
        const binder_uintptr_t buffer = mTransacted.exchange(true) ? mBuffer.exchange(0) : 0;
        if (buffer != 0) {
            queueCommand(BC_ACQUIRE, &mHandle, sizeof mHandle);
            freeBuffer(buffer);
        }
        // What was printed shows before a call that may never answer.
        status_t status = streams::flushBeforeCall();
        Received received{reply};
        if (status == OK) {
            status = transactHandle(mHandle, code, data.data(), data.dataSize(), nullptr, 0,
                                    &received, false);
        }
        if (reply != nullptr && status != OK) {
            reply->freeData();
            reply->setError(status);
        }
        return status;
    }

    uint32_t handle() const { return mHandle; }

protected:
    // The buffer or the reference goes with the thread's next call into the
    // driver, or when the thread ends.
    ~KernelProxy() override {
        const binder_uintptr_t buffer = mBuffer.load();
        if (buffer != 0) {
            freeBuffer(buffer);
        } else {
            queueCommand(BC_RELEASE, &mHandle, sizeof mHandle);
        }
    }

private:
    const uint32_t mHandle;
    std::atomic<binder_uintptr_t> mBuffer;  // 0 once the proxy holds a reference
    std::atomic<bool> mTransacted{false};
};

// The published objects, held for the life of the process (loopers outlive
// static destruction).
std::mutex gObjectsMutex;
auto* gObjects = new std::map<BBinder*, sp<BBinder>>();
std::atomic<void (*)()> gManagerGone{nullptr};

// One of them, by the cookie the driver gives: the address flatten gave it.
BBinder* localObject(binder_uintptr_t cookie) {
    return reinterpret_cast<BBinder*>(uintptr_t(cookie));
}

void dispatch(Incoming* in, Outgoing* out) {
    if (!mayTalkWith(in->senderEuid)) {
        out->status = PERMISSION_DENIED;
        return;
    }
    Parcel data;
    data.setData(in->data, in->size);
    // The handler may never return (a hanging service): the buffer must not stay with it.
    releaseIncoming(in);
    Parcel reply;
    out->status = localObject(in->cookie)->transact(in->code, data, &reply, in->flags);
    if (out->status == OK) out->data.assign(reply.data(), reply.data() + reply.dataSize());
}

// Handle 0's notice: nothing else of ours is watched.
void death(binder_uintptr_t /*cookie*/) {
    if (void (*gone)() = gManagerGone) gone();
}

const Dispatcher kLocalObjects{dispatch, death};

// A flat object naming service to the driver; false for one that has no such name.
bool flatten(const sp<IBinder>& service, flat_binder_object* obj) {
    memset(obj, 0, sizeof *obj);
    if (auto* local = dynamic_cast<BBinder*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_BINDER;
        obj->binder = binder_uintptr_t(reinterpret_cast<uintptr_t>(local));
        obj->cookie = obj->binder;
        std::lock_guard<std::mutex> lock(gObjectsMutex);
        gObjects->emplace(local, sp<BBinder>(local));
        setDispatcher(&kLocalObjects);
        return true;
    }
    if (auto* remote = dynamic_cast<KernelProxy*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_HANDLE;
        obj->handle = remote->handle();
        return true;
    }
    return false;
}

// The object of a lookup's reply, which takes over the reply's buffer.
sp<IBinder> binderFrom(const flat_binder_object& obj, binder_uintptr_t buffer) {
    if (obj.hdr.type == BINDER_TYPE_HANDLE) return sp<IBinder>(new KernelProxy(obj.handle, buffer));
    freeBuffer(buffer);
    // Our own object comes back as itself.
    return obj.hdr.type == BINDER_TYPE_BINDER ? localObject(obj.cookie) : nullptr;
}

status_t ask(uint32_t code, const Parcel& request, const std::vector<binder_size_t>& offsets,
             Received* reply, bool keepHandles, int waitMs = -1) {
    return transactHandle(kManagerHandle, code, request.data(), request.dataSize(), offsets.data(),
                          offsets.size(), reply, keepHandles, waitMs);
}

constexpr transport::Complaints kWords = {
    {"the service manager is gone", "the service manager's reply was malformed or refused by the driver",
     "the service manager refused this user", "the service manager does not answer"},
    "on"};

class KernelServiceManager : public IServiceManager {
public:
    void complain(const char* what, status_t status) const {
        transport::Trouble trouble = transport::kMalformed;
        if (status == DEAD_OBJECT) trouble = transport::kGone;
        if (status == PERMISSION_DENIED) trouble = transport::kRefused;
        transport::complainOf(kWords, what, trouble, &mToldGone);
    }

    sp<IBinder> checkService(const String16& name) const override {
        thread_local Parcel request;  // the thread's, from lookup to lookup
        thread_local Parcel data;
        thread_local Received reply{&data};
        request.setData(nullptr, 0);
        request.writeString16(name);
        status_t status = ask(manager::kCheck, request, {}, &reply, true);
        // Not 0 unless the reply says so.
        const int32_t found = data.dataSize() >= sizeof(int32_t) ? data.readInt32() : -1;
        flat_binder_object obj{};
        if (status == OK && found != 0 &&
            !onlyObjectAt(data.data(), data.dataSize(), reply.offsets.data(), reply.offsets.size(),
                          sizeof found, &obj)) {
            status = FAILED_TRANSACTION;  // no object where the reply says
        }
        if (status == OK && found != 0) return binderFrom(obj, reply.kept);
        freeBuffer(reply.kept);
        if (status != OK) complain("look up a service", status);
        return nullptr;
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Parcel data;
        Received reply{&data};
        status_t status = ask(manager::kList, Parcel(), {}, &reply, false);
        if (status == OK && !transport::readServiceNames(data, &names)) status = FAILED_TRANSACTION;
        if (status != OK) complain("list services", status);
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
    Received reply;
    const status_t status = ask(manager::kPing, Parcel(), {}, &reply, false, transport::kFirstAnswerMs);
    const char* device = transport::binderDevice();
    if (reply.replied && !mayTalkWith(reply.senderEuid)) {
        transport::complainOfStranger(device, reply.senderEuid);
    } else if (status == TIMED_OUT || status == PERMISSION_DENIED) {
        transport::complainOfManager(kWords, device, status == TIMED_OUT ? transport::kSilent
                                                                         : transport::kRefused);
    } else if (status == OK) {
        return sp<IServiceManager>(new KernelServiceManager());
    }
    return nullptr;
}

void startThreadPool() {
    if (sessionFd() < 0) return;
    // What this thread has queued (the buffer of its last reply) goes now:
    // the thread that starts serving may not call into the driver again.
    flushCommands();
    static std::atomic<bool> looping{false};
    if (looping.exchange(true)) return;
    // Here, not at the session's start: a client pays no system call for it.
    uint32_t count = kMaxLoopers;
    ioctl(sessionFd(), BINDER_SET_MAX_THREADS, &count);
    startLooper(true);
}

// A death notice of handle 0 needs a reference of ours to it, which
// transactions to it never take.
bool watchContextManager(void (*gone)()) {
    if (sessionFd() < 0) return false;
    gManagerGone = gone;
    setDispatcher(&kLocalObjects);
    queueCommand(BC_ACQUIRE, &kManagerHandle, sizeof kManagerHandle);
    const binder_handle_cookie notice{kManagerHandle, 0};
    queueCommand(BC_REQUEST_DEATH_NOTIFICATION, &notice, sizeof notice);
    return flushCommands();
}

}  // namespace

}  // namespace kernel

namespace transport {
const Transport kKernel = {Kind::kKernel, kernel::serviceManager, kernel::startThreadPool,
                           kernel::watchContextManager};
}  // namespace transport

}  // namespace android
