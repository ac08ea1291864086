// Local objects on the driver: the published BBinders, the dispatch of
// incoming transactions to them, and the looper threads that serve them.
//
// A transaction reaches a BBinder only from a process of our own user or
// root, as on the socket backend; any other sender gets PERMISSION_DENIED.
#include "LocalObjects.h"

#include "Streams.h"
#include "Transport.h"

#include <binder/Parcel.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace android {
namespace kernel {

namespace {

struct Objects {
    std::mutex mutex;  // for byCookie and looping
    std::map<binder_uintptr_t, sp<BBinder>> byCookie;
    bool looping = false;
    std::atomic<void (*)()> managerGone{nullptr};
};

// The cookie of our death notice for handle 0: no published object has it,
// as it is the address of this variable.
const char gManagerWatch = 0;
binder_uintptr_t managerWatchCookie() {
    return binder_uintptr_t(reinterpret_cast<uintptr_t>(&gManagerWatch));
}

Objects& objects() {
    static Objects* o = new Objects();  // looper threads outlive static destruction
    return *o;
}

void dispatch(Incoming* in, Outgoing* out) {
    const sp<BBinder> binder = findLocal(in->cookie);
    if (binder == nullptr) {
        out->status = DEAD_OBJECT;  // no such object here
        return;
    }
    if (!mayTalkWith(in->senderEuid)) {
        out->status = PERMISSION_DENIED;
        return;
    }
    Parcel data;
    data.setData(in->data, in->size);
    // The handler may never return (a hanging service): the buffer must not
    // stay with it.
    releaseIncoming(in);
    Parcel reply;
    out->status = binder->transact(in->code, data, &reply, in->flags);
    if (out->status == OK) out->data.assign(reply.data(), reply.data() + reply.dataSize());
}

// Without it the driver asks for no thread beyond the first: calls are
// then served one at a time, which works but is worth a word.
void allowLoopers() {
    uint32_t count = kMaxLoopers;
    if (ioctl(sessionFd(), BINDER_SET_MAX_THREADS, &count) < 0) {
        streams::complain("cannot allow %u looper threads: %s", unsigned(count), strerror(errno));
    }
}

void death(binder_uintptr_t cookie) {
    if (cookie != managerWatchCookie()) return;  // nothing else of ours is watched
    if (void (*gone)() = objects().managerGone) gone();
}

const Dispatcher kLocalObjects{dispatch, death};

}  // namespace

binder_uintptr_t publishLocal(const sp<BBinder>& binder) {
    const binder_uintptr_t cookie = binder_uintptr_t(reinterpret_cast<uintptr_t>(binder.get()));
    std::lock_guard<std::mutex> lock(objects().mutex);
    objects().byCookie.emplace(cookie, binder);
    setDispatcher(&kLocalObjects);
    return cookie;
}

sp<BBinder> findLocal(binder_uintptr_t cookie) {
    std::lock_guard<std::mutex> lock(objects().mutex);
    auto it = objects().byCookie.find(cookie);
    return it == objects().byCookie.end() ? sp<BBinder>() : it->second;
}

bool watchContextManager(void (*gone)()) {
    if (!openSession()) return false;
    objects().managerGone = gone;
    setDispatcher(&kLocalObjects);
    // A death notice needs a reference of ours to handle 0, which
    // transactions to it never take.
    const uint32_t handle = 0;
    queueCommand(BC_ACQUIRE, &handle, sizeof handle);
    const binder_handle_cookie death{handle, managerWatchCookie()};
    queueCommand(BC_REQUEST_DEATH_NOTIFICATION, &death, sizeof death);
    return flushCommands();
}

void startThreadPool() {
    if (!openSession()) return;
    // What this thread has queued (the buffer of its last reply) goes now:
    // the thread that starts serving may not call into the driver again.
    flushCommands();
    {
        std::lock_guard<std::mutex> lock(objects().mutex);
        if (objects().looping) return;
        objects().looping = true;
    }
    allowLoopers();
    startLooper(true);
}

void joinThreadPool() {
    if (openSession()) {
        allowLoopers();
        serveLoop(true);
    }
    // The session broke or never was: nothing to serve, and joining never returns.
    for (;;) pause();
}

}  // namespace kernel
}  // namespace android
