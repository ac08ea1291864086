// The BINDER_WRITE_READ loop. Every return the driver gives is handled in
// one place, whether the thread waits for a reply or serves as a looper:
// reference requests for our nodes are acknowledged, transactions are
// dispatched and answered, death notices delivered, and a reply ends the
// wait of the transaction it answers.
#include "DriverSession.h"

#include "Transport.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace android {
namespace kernel {

namespace {

std::atomic<const Dispatcher*> gDispatcher{nullptr};

// The device and its mapping stay for the life of the process.
int openDevice() {
    const char* path = transport::binderDevice();
    const int fd = path == nullptr ? -1 : ::open(path, O_RDWR | O_CLOEXEC);
    binder_version version{};
    if (fd >= 0 && ioctl(fd, BINDER_VERSION, &version) >= 0 &&
        version.protocol_version == BINDER_CURRENT_PROTOCOL_VERSION &&
        mmap(nullptr, kMapSize, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0) != MAP_FAILED) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

binder_uintptr_t address(const void* p) { return binder_uintptr_t(reinterpret_cast<uintptr_t>(p)); }

// A transaction or reply of size bytes at data, with count objects at offsets.
binder_transaction_data carrying(const void* data, size_t size, const binder_size_t* offsets,
                                 size_t count) {
    binder_transaction_data tr{};
    tr.data_size = size;
    tr.offsets_size = count * sizeof(binder_size_t);
    tr.data.ptr.buffer = address(data);
    tr.data.ptr.offsets = address(offsets);
    return tr;
}

template <typename T>
T load(const uint8_t* p) {
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

// One BINDER_WRITE_READ: what the driver takes of queue leaves it, and
// returns are read into in; false when the session broke (after the read).
bool writeRead(std::vector<uint8_t>& queue, uint8_t* in, size_t inSize, size_t* read) {
    binder_write_read bwr{};
    bwr.write_size = queue.size();
    bwr.write_buffer = address(queue.data());
    bwr.read_size = inSize;
    bwr.read_buffer = address(in);
    const int rc = ioctl(sessionFd(), BINDER_WRITE_READ, &bwr);
    const int err = errno;
    queue.erase(queue.begin(), queue.begin() + ptrdiff_t(bwr.write_consumed));
    *read = size_t(bwr.read_consumed);
    return rc >= 0 || err == EINTR;
}

bool writeAll(std::vector<uint8_t>& queue) {
    size_t read = 0;
    while (!queue.empty()) {
        if (!writeRead(queue, nullptr, 0, &read)) return false;
    }
    return true;
}

// The driver forgets this thread's state, and with it the transactions it
// waits for: an answer that comes later goes nowhere.
void exitThread() {
    int32_t unused = 0;
    ioctl(sessionFd(), BINDER_THREAD_EXIT, &unused);
}

// A thread that has talked to the driver sends what is left of its queue
// when it ends, and has the driver let go of its state for the thread.
struct ThreadState {
    std::vector<uint8_t> queue;
    Outgoing reply;
    ~ThreadState() {
        writeAll(queue);
        exitThread();
    }
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

// What a thread waits for while it talks to the driver; a looper, nothing.
struct Wait {
    explicit Wait(Received* r = nullptr, timespec* l = nullptr, bool keep = false)
        : reply(r), left(l), keepHandles(keep) {}
    Received* reply;
    timespec* left;  // for a wait given up when it runs out
    bool keepHandles;
    bool done = false;
    status_t status = OK;
};

// Whether the driver has a return for this thread before *left runs out,
// once it has taken the queue; what cannot be waited for is left to the read.
// The system call counts *left down (glibc's ppoll would hide that), so no
// clock is read: where it has no fast path (some guests) a read is a call.
bool returnInTime(std::vector<uint8_t>& queue, timespec* left) {
    if (!writeAll(queue)) return true;
    pollfd p{sessionFd(), POLLIN, 0};
    for (;;) {
        const long n = syscall(SYS_ppoll, &p, 1, left, nullptr, 0);
        if (n == 0) return false;
        if (n > 0 || errno != EINTR) return true;
    }
}

// Why the driver refused our last transaction; a buffer too small for it is
// the one a user can act on.
status_t refusal() {
    binder_extended_error ee{};
    if (ioctl(sessionFd(), BINDER_GET_EXTENDED_ERROR, &ee) == 0 && ee.param == -ENOSPC) {
        return -EMSGSIZE;
    }
    return FAILED_TRANSACTION;
}

void onTransaction(const binder_transaction_data& tr) {
    Incoming in{tr.code,
                tr.flags,
                tr.sender_euid,
                tr.cookie,
                reinterpret_cast<const uint8_t*>(uintptr_t(tr.data.ptr.buffer)),
                size_t(tr.data_size),
                reinterpret_cast<const binder_size_t*>(uintptr_t(tr.data.ptr.offsets)),
                size_t(tr.offsets_size / sizeof(binder_size_t)),
                tr.data.ptr.buffer,
                tr.sender_pid};
    Outgoing out;
    out.status = DEAD_OBJECT;  // while nothing of ours is published
    if (const Dispatcher* d = gDispatcher) d->transaction(&in, &out);
    // The buffer goes back after the handler (it may have queued references
    // to handles in it) and before the reply, which goes out with the
    // thread's next call: a transaction is the last return of its read.
    freeBuffer(in.buffer);
    if (tr.flags & TF_ONE_WAY) return;
    Outgoing& kept = threadState().reply;  // until the reply is sent
    kept = std::move(out);
    const bool ok = kept.status == OK;  // else the status is the reply's one word
    binder_transaction_data reply =
        ok ? carrying(kept.data.data(), kept.data.size(), kept.offsets.data(), kept.offsets.size())
           : carrying(&kept.status, sizeof kept.status, nullptr, 0);
    reply.flags = ok ? 0 : TF_STATUS_CODE;
    queueCommand(BC_REPLY, &reply, sizeof reply);
    for (uint32_t handle : kept.released) queueCommand(BC_RELEASE, &handle, sizeof handle);
}

void finish(Wait* wait, status_t status) {
    if (wait->reply == nullptr) return;
    wait->done = true;
    wait->status = status;
}

void onReply(const binder_transaction_data& tr, Wait* wait) {
    Received* reply = wait->reply;
    if (reply == nullptr) {  // nobody asked
        freeBuffer(tr.data.ptr.buffer);
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(tr.data.ptr.buffer));
    const auto* offsets = reinterpret_cast<const binder_size_t*>(uintptr_t(tr.data.ptr.offsets));
    reply->replied = true;
    reply->senderEuid = tr.sender_euid;
    if (!mayTalkWith(tr.sender_euid)) {  // not heard, nor its handles taken
        finish(wait, DEAD_OBJECT);
    } else if (tr.flags & TF_STATUS_CODE) {
        finish(wait, tr.data_size >= sizeof(int32_t) ? load<int32_t>(data) : FAILED_TRANSACTION);
    } else {
        finish(wait, OK);
        if (reply->data != nullptr) reply->data->setData(data, tr.data_size);
        reply->offsets.assign(offsets, offsets + tr.offsets_size / sizeof(binder_size_t));
        if (wait->keepHandles) reply->kept = tr.data.ptr.buffer;  // the caller frees it
    }
    if (reply->kept == 0) freeBuffer(tr.data.ptr.buffer);
}

void handleReturn(uint32_t cmd, const uint8_t* payload, Wait* wait) {
    switch (cmd) {
    case BR_INCREFS:
    case BR_ACQUIRE:  // acknowledged with the node's pointer and cookie
        queueCommand(cmd == BR_INCREFS ? BC_INCREFS_DONE : BC_ACQUIRE_DONE, payload,
                     _IOC_SIZE(cmd));
        return;
    case BR_SPAWN_LOOPER:
        startLooper(false);  // one that cannot start leaves the work to the running ones
        return;
    case BR_TRANSACTION:
        onTransaction(load<binder_transaction_data>(payload));
        return;
    case BR_REPLY:
        onReply(load<binder_transaction_data>(payload), wait);
        return;
    case BR_DEAD_REPLY:
    case BR_FROZEN_REPLY:
        finish(wait, DEAD_OBJECT);
        return;
    case BR_FAILED_REPLY:
        finish(wait, refusal());
        return;
    case BR_DEAD_BINDER:
        queueCommand(BC_DEAD_BINDER_DONE, payload, _IOC_SIZE(cmd));
        if (const Dispatcher* d = gDispatcher) d->death(load<binder_uintptr_t>(payload));
        return;
    default:  // BR_TRANSACTION_COMPLETE: what we sent was taken; BR_RELEASE,
              // BR_DECREFS: our objects live as long as the process; a cleared
              // notice (BR_CLEAR_DEATH_NOTIFICATION_DONE) is told by its cookie
        return;
    }
}

// Sends the queue and handles returns until the wait is over (never, for a
// looper). False when the session breaks.
bool talk(Wait* wait) {
    std::vector<uint8_t>& queue = threadState().queue;
    uint8_t in[1024];
    while (!wait->done) {
        if (wait->left != nullptr && !returnInTime(queue, wait->left)) return true;
        size_t read = 0;
        const bool alive = writeRead(queue, in, sizeof in, &read);
        walkReturns(in, read,
                    [wait](uint32_t cmd, const uint8_t* payload) { handleReturn(cmd, payload, wait); });
        if (!alive) return false;
    }
    return true;
}

}  // namespace

int sessionFd() {
    static const int fd = openDevice();
    return fd;
}

void freeBuffer(binder_uintptr_t buffer) {
    if (buffer != 0) queueCommand(BC_FREE_BUFFER, &buffer, sizeof buffer);
}

void setDispatcher(const Dispatcher* dispatcher) { gDispatcher = dispatcher; }

void queueCommand(uint32_t command, const void* payload, size_t len) {
    std::vector<uint8_t>& queue = threadState().queue;
    const auto* word = reinterpret_cast<const uint8_t*>(&command);
    queue.insert(queue.end(), word, word + sizeof command);
    queue.insert(queue.end(), static_cast<const uint8_t*>(payload),
                 static_cast<const uint8_t*>(payload) + len);
}

bool flushCommands() { return sessionFd() >= 0 && writeAll(threadState().queue); }

status_t transactHandle(uint32_t handle, uint32_t code, const uint8_t* data, size_t size,
                        const binder_size_t* offsets, size_t offsetCount, Received* reply,
                        bool keepHandles, int waitMs) {
    if (reply->data != nullptr) reply->data->setData(nullptr, 0);
    reply->offsets.clear();
    reply->replied = false;
    reply->kept = 0;
    if (sessionFd() < 0) return DEAD_OBJECT;
    binder_transaction_data tr = carrying(data, size, offsets, offsetCount);
    tr.target.handle = handle;
    tr.code = code;
    queueCommand(BC_TRANSACTION, &tr, sizeof tr);
    timespec left{waitMs / 1000, waitMs % 1000 * 1000000L};
    Wait wait{reply, waitMs >= 0 ? &left : nullptr, keepHandles};
    if (!talk(&wait)) {
        threadState().queue.clear();  // what is left points at the caller's data
        return DEAD_OBJECT;
    }
    if (wait.done) return wait.status;
    exitThread();  // so that a later answer is not taken for the next one's
    return TIMED_OUT;
}

void releaseIncoming(Incoming* in) {
    freeBuffer(in->buffer);
    in->buffer = 0;
    flushCommands();
}

bool startLooper(bool isMain) {
    auto serve = [isMain] {
        if (sessionFd() < 0) return;
        queueCommand(isMain ? BC_ENTER_LOOPER : BC_REGISTER_LOOPER, nullptr, 0);
        Wait never;
        talk(&never);
    };
    try {
        std::thread(serve).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace kernel
}  // namespace android
