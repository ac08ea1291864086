// The manager on the kernel's binder driver. A registered service is a
// handle of ours, with a strong reference and a death notice held while a
// name leads to it; at BR_DEAD_BINDER, or at the end of the registering
// process (ProcessWatch.h), every name still on it is forgotten.
//
// Loopers decide on notices at once, so their commands go to the driver in
// the critical section that decides them: a clear that reached the driver
// after another looper's request for the same handle would leave the new
// registration unwatched. Each request has a cookie of its own, so that a
// notice cleared before it came is told from the one in force.
#include "ManagerLoops.h"

#include "ManagerProtocol.h"
#include "ProcessWatch.h"
#include "Requests.h"
#include "Transport.h"

#include <binder/Parcel.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>

using android::Parcel;
using namespace android::kernel;

namespace servicemanager {

namespace {

// The manager answers quickly and never waits on others: a few loopers do.
constexpr uint32_t kManagerLoopers = 4;
// How long a new manager waits for one that has just ended to be let go by the driver.
constexpr auto kClaimDeadline = std::chrono::seconds(10);

// The handles we hold and watch, with the cookies of their notices.
std::mutex gWatchMutex;
auto* gWatched = new std::map<uint32_t, binder_uintptr_t>();  // loopers outlive static destruction
uint32_t gRequests = 0;
Registry* gRegistry = nullptr;
ProcessWatch* gProcesses = nullptr;  // none in-process, where no process registers

void watch(uint32_t handle) {
    // The notice's cookie: the handle in the low word, the request's number above it.
    const auto added = gWatched->emplace(handle, binder_uintptr_t(++gRequests) << 32 | handle);
    if (!added.second) return;
    // Ours before the request's buffer (and its reference) goes back.
    queueCommand(BC_ACQUIRE, &handle, sizeof handle);
    binder_handle_cookie death{handle, added.first->second};
    queueCommand(BC_REQUEST_DEATH_NOTIFICATION, &death, sizeof death);
    flushCommands();
}

// handle is watched: a registered name leads to it.
void unwatch(uint32_t handle) {
    const auto it = gWatched->find(handle);
    binder_handle_cookie death{handle, it->second};
    gWatched->erase(it);
    if (gProcesses != nullptr) gProcesses->forget(Owner(handle));
    queueCommand(BC_CLEAR_DEATH_NOTIFICATION, &death, sizeof death);
    queueCommand(BC_RELEASE, &handle, sizeof handle);
    flushCommands();
}

// An ADD, with the handles it takes and lets go kept in step. The sender
// waits for this answer, so the process at senderPid is still the sender's.
android::status_t add(Registry* registry, const android::String16& name, const Service& service,
                      pid_t senderPid) {
    std::lock_guard<std::mutex> lock(gWatchMutex);
    Service former;
    const bool replaces = registry->find(name, &former);
    const android::status_t status = registry->add(name, service);
    if (status != android::OK) return status;
    watch(service.handle);
    if (replaces && !registry->owns(former.owner)) unwatch(former.handle);
    if (gProcesses != nullptr &&
        !gProcesses->watch(service.owner, senderPid, android::bootNanos())) {
        registry->forgetOwner(service.owner);
        unwatch(service.handle);
        return android::DEAD_OBJECT;
    }
    return android::OK;
}

// A CHECK's service, with a strong reference of its own to the handle until
// the reply has gone out: a death notice handled meanwhile on another looper
// lets the handle go, and the driver refuses a reply that names a handle we
// no longer hold. Taken where the watches change, and at the driver before
// the lock goes, so no release of the handle comes between.
bool lend(Registry* registry, const android::String16& name, Service* service, Outgoing* out) {
    std::lock_guard<std::mutex> lock(gWatchMutex);
    if (!registry->find(name, service)) return false;
    queueCommand(BC_ACQUIRE, &service->handle, sizeof service->handle);
    flushCommands();
    out->released.push_back(service->handle);
    return true;
}

// Forgets every name still on handle and lets it go; a cookie other than 0
// must be its notice's, as a notice cleared before it came is not.
void forgetHandle(uint32_t handle, binder_uintptr_t cookie) {
    std::lock_guard<std::mutex> lock(gWatchMutex);
    const auto it = gWatched->find(handle);
    if (it == gWatched->end() || (cookie != 0 && it->second != cookie)) return;
    gRegistry->forgetOwner(Owner(handle));
    unwatch(handle);
}

// Becomes the context manager. The driver lets a manager that has just ended
// go a moment after its process is gone: until then it refuses with EBUSY
// and a ping of handle 0 finds nobody.
bool claimContext(const char* device) {
    const auto deadline = std::chrono::steady_clock::now() + kClaimDeadline;
    for (;;) {
        int32_t unused = 0;
        if (ioctl(sessionFd(), BINDER_SET_CONTEXT_MGR, &unused) == 0) return true;
        const int err = errno;
        if (err != EBUSY) {
            fprintf(stderr, "servicemanager: cannot become the context manager of %s: %s\n",
                    device, strerror(err));
            return false;
        }
        Received reply;
        transactHandle(0, android::manager::kPing, nullptr, 0, nullptr, 0, &reply, false);
        if (reply.replied) {
            fprintf(stderr, "servicemanager: another service manager answers on %s\n", device);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            fprintf(stderr, "servicemanager: %s stays busy\n", device);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void answerDriverRequest(Registry* registry, const Incoming& in, Outgoing* out) {
    Parcel body;
    body.setData(in.data, in.size);
    Carrier carrier;
    carrier.find = [registry, out](const android::String16& name, Service* service) {
        return lend(registry, name, service, out);
    };
    // An ADD's one object, right after the name; a name is owned by the
    // handle it leads to.
    carrier.readService = [&in](const Parcel& data, Service* service) {
        const size_t at = data.dataPosition();
        flat_binder_object obj;
        if (!onlyObjectAt(in.data, in.size, in.offsets, in.offsetCount, at, &obj) ||
            obj.hdr.type != BINDER_TYPE_HANDLE) {
            return false;
        }
        service->handle = obj.handle;
        service->owner = Owner(obj.handle);
        return true;
    };
    carrier.writeService = [out](const Service& service, Parcel* reply) {
        flat_binder_object obj{};
        obj.hdr.type = BINDER_TYPE_HANDLE;
        obj.handle = service.handle;
        out->offsets.push_back(reply->dataSize());
        reply->write(&obj, sizeof obj);
    };
    carrier.add = [registry, &in](const android::String16& name, const Service& service) {
        return add(registry, name, service, in.senderPid);
    };
    Parcel reply;
    answer(registry, carrier, int32_t(in.code), in.senderEuid, body, &out->status, &reply);
    if (out->status == android::OK) out->data.assign(reply.data(), reply.data() + reply.dataSize());
}

bool startDriverManager() {
    const char* device = android::transport::binderDevice();
    if (sessionFd() < 0) {
        fprintf(stderr, "servicemanager: cannot use binder device %s: %s\n", device,
                strerror(errno));
        return false;
    }
    if (!claimContext(device)) return false;
    gRegistry = new Registry(kMapSize / 2);  // a listing is one reply, into a client's mapping
    // The registering process ended, on the watch's thread.
    gProcesses = new ProcessWatch([](Owner owner) { forgetHandle(uint32_t(owner), 0); });
    static const Dispatcher kContextManager{
        [](Incoming* in, Outgoing* out) { answerDriverRequest(gRegistry, *in, out); },
        [](binder_uintptr_t cookie) { forgetHandle(uint32_t(cookie), cookie); }};
    setDispatcher(&kContextManager);
    uint32_t loopers = kManagerLoopers;
    ioctl(sessionFd(), BINDER_SET_MAX_THREADS, &loopers);
    if (!startLooper(true)) {
        fprintf(stderr, "servicemanager: cannot start serving\n");
        return false;
    }
    return true;
}

}  // namespace servicemanager
