// servicemanager on the driver: the context manager (handle 0) and its
// registry.
//
// A registered service is a handle of ours, with a strong reference and a
// death notification (cookie: the handle). When its process ends the driver
// sends BR_DEAD_BINDER and every name still on that handle is forgotten; a
// name replaced meanwhile by another registration stays.
//
// The registry has the socket manager's bounds on names, and one more: a
// listing travels as one reply into the client's mapping, so the names
// together stay within half of it.
#include "KernelBackend.h"
#include "LocalObjects.h"
#include "ManagerProtocol.h"
#include "StopSignals.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace android {
namespace kernel {

namespace {

// The manager answers quickly and never waits on others: a few loopers do.
constexpr uint32_t kManagerLoopers = 4;
// How long a new manager waits for one that has just ended to be let go by the driver.
constexpr auto kClaimDeadline = std::chrono::seconds(10);

// What the names of a listing may take together, with its count word.
constexpr size_t kMaxListing = kMapSize / 2;

struct Registry {
    std::mutex mutex;
    std::map<String16, uint32_t> names;  // ordered by UTF-16 code units
    std::set<uint32_t> watched;          // handles we hold and watch for death
    size_t listing = sizeof(int32_t);    // the bytes of a listing of names
};

// A name's bytes in a listing: its length word, its units, the 0 unit and
// the padding to 4 bytes.
size_t listed(const String16& name) { return sizeof(int32_t) + ((2 * (name.size() + 1) + 3) & ~size_t(3)); }

Registry& registry() {
    static Registry* r = new Registry();  // loopers outlive static destruction
    return *r;
}

void answerCheck(const Parcel& request, Outgoing* out) {
    const String16 name = request.readString16();
    if (request.errorCheck() != OK) {
        out->status = BAD_VALUE;
        return;
    }
    Parcel reply;
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().names.find(name);
    reply.writeInt32(it != registry().names.end() ? 1 : 0);
    if (it != registry().names.end()) {
        flat_binder_object obj{};
        obj.hdr.type = BINDER_TYPE_HANDLE;
        obj.handle = it->second;
        out->offsets.push_back(reply.dataSize());
        reply.write(&obj, sizeof obj);
    }
    out->data.assign(reply.data(), reply.data() + reply.dataSize());
}

void answerList(Outgoing* out) {
    Parcel reply;
    std::lock_guard<std::mutex> lock(registry().mutex);
    reply.writeInt32(int32_t(registry().names.size()));
    for (const auto& entry : registry().names) reply.writeString16(entry.first);
    out->data.assign(reply.data(), reply.data() + reply.dataSize());
}

// The one object of an ADD request, right after the name.
bool serviceHandle(const Incoming& in, size_t at, uint32_t* handle) {
    if (in.offsetCount != 1 || in.offsets[0] != at || at > in.size ||
        in.size - at < sizeof(flat_binder_object)) {
        return false;
    }
    flat_binder_object obj;
    memcpy(&obj, in.data + at, sizeof obj);
    if (obj.hdr.type != BINDER_TYPE_HANDLE) return false;
    *handle = obj.handle;
    return true;
}

void answerAdd(const Incoming& in, const Parcel& request, Outgoing* out) {
    const String16 name = request.readString16();
    uint32_t handle = 0;
    if (request.errorCheck() != OK || !serviceHandle(in, request.dataPosition(), &handle) ||
        name.size() > wire::kMaxNameUnits) {
        out->status = BAD_VALUE;
        return;
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    const bool known = registry().names.count(name) > 0;
    if (!known && (registry().names.size() >= wire::kMaxServices ||
                   registry().listing + listed(name) > kMaxListing)) {
        out->status = NO_MEMORY;
        return;
    }
    if (!known) registry().listing += listed(name);
    if (registry().watched.insert(handle).second) {
        // Ours before the request's buffer (and its reference) goes back.
        queueCommand(BC_ACQUIRE, &handle, sizeof handle);
        binder_handle_cookie death{handle, handle};
        queueCommand(BC_REQUEST_DEATH_NOTIFICATION, &death, sizeof death);
    }
    registry().names[name] = handle;
}

void answer(const Incoming& in, Outgoing* out) {
    // As a socket endpoint closes another user's connection unread: only
    // the ping, which tells nothing, answers everyone.
    if (in.code != kManagerPing && !trustedUser(in.senderEuid)) {
        out->status = PERMISSION_DENIED;
        return;
    }
    Parcel request;
    request.setData(in.data, in.size);
    switch (in.code) {
    case kManagerPing:
        return;
    case kManagerCheck:
        return answerCheck(request, out);
    case kManagerList:
        return answerList(out);
    case kManagerAdd:
        return answerAdd(in, request, out);
    default:
        out->status = UNKNOWN_TRANSACTION;
    }
}

void forget(binder_uintptr_t cookie) {
    const uint32_t handle = uint32_t(cookie);
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (auto it = registry().names.begin(); it != registry().names.end();) {
        if (it->second != handle) {
            ++it;
            continue;
        }
        registry().listing -= listed(it->first);
        it = registry().names.erase(it);
    }
    if (registry().watched.erase(handle) > 0) queueCommand(BC_RELEASE, &handle, sizeof handle);
}

bool anotherManagerAnswers() {
    Received reply;
    return transactHandle(0, kManagerPing, nullptr, 0, nullptr, 0, 0, &reply, false) == OK;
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
        if (anotherManagerAnswers()) {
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

int serviceManagerMain() {
    // A stop signal ends the manager at any moment, also while it waits for
    // the device or on a manager that does not answer.
    if (!endOnStopSignals(nullptr)) {
        fprintf(stderr, "servicemanager: cannot wait for stop signals\n");
        return 1;
    }

    const char* device = getenv("BINDER_DEVICE");
    if (!openSession()) {
        fprintf(stderr, "servicemanager: cannot use binder device %s: %s\n", device,
                strerror(errno));
        return 1;
    }
    if (!claimContext(device)) return 1;
    setContextHandlers(answer, forget);
    uint32_t loopers = kManagerLoopers;
    ioctl(sessionFd(), BINDER_SET_MAX_THREADS, &loopers);
    try {
        std::thread(serveLoop, true).detach();
    } catch (const std::system_error&) {
        fprintf(stderr, "servicemanager: cannot start serving\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}

}  // namespace kernel
}  // namespace android
