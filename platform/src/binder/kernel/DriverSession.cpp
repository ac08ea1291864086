// The driver session: open and map the device, and the BINDER_WRITE_READ
// loop that sends a thread's queued commands and handles what the driver
// returns.
//
// Every return the driver gives is handled in one place, whether the thread
// waits for a reply or serves as a looper: reference requests for our nodes
// are acknowledged, transactions are dispatched and answered, death notices
// are delivered, and a reply ends the wait of the transaction it answers.
#include "DriverSession.h"

#include "Transport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace android {
namespace kernel {

namespace {

std::atomic<const Dispatcher*> gDispatcher{nullptr};

// The device's descriptor, or -1.
int openDevice() {
    const char* path = transport::binderDevice();
    if (path == nullptr) return -1;
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    binder_version version{};
    void* map = MAP_FAILED;
    if (ioctl(fd, BINDER_VERSION, &version) >= 0 &&
        version.protocol_version == BINDER_CURRENT_PROTOCOL_VERSION) {
        map = mmap(nullptr, kMapSize, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
    }
    if (map == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    return fd;  // it and the mapping stay for the life of the process
}

binder_uintptr_t address(const void* p) { return binder_uintptr_t(reinterpret_cast<uintptr_t>(p)); }

// One BINDER_WRITE_READ: hands the driver the queue (what it takes leaves
// the queue) and reads returns into in. False when the session broke; what
// was read is in *read all the same.
bool writeRead(std::vector<uint8_t>& queue, uint8_t* in, size_t inSize, size_t* read) {
    binder_write_read bwr{};
    bwr.write_size = queue.size();
    bwr.write_buffer = address(queue.data());
    bwr.read_size = inSize;
    bwr.read_buffer = address(in);
    const int rc = ioctl(sessionFd(), BINDER_WRITE_READ, &bwr);
    const int err = errno;
    if (bwr.write_consumed == queue.size()) {
        queue.clear();  // as almost always: the driver took it all
    } else {
        queue.erase(queue.begin(), queue.begin() + ptrdiff_t(bwr.write_consumed));
    }
    *read = size_t(bwr.read_consumed);
    return rc >= 0 || err == EINTR;
}

// Hands the driver every command in queue, without reading anything.
bool writeAll(std::vector<uint8_t>& queue) {
    size_t read = 0;
    while (!queue.empty()) {
        if (!writeRead(queue, nullptr, 0, &read)) return false;
    }
    return true;
}

// The calling thread's commands not yet taken by the driver. They go out
// with the thread's next call into the driver: a freed buffer and a reply
// travel with the read that follows them. A thread that has talked to the
// driver sends what is left when it ends, and tells the driver to let go of
// its state for the thread.
struct ThreadState {
    std::vector<uint8_t> queue;
    Outgoing reply;  // what a queued BC_REPLY points into
    bool talked = false;
    bool owed = false;  // a transaction given up at its deadline awaits its answer
    ~ThreadState() {
        if (!talked && queue.empty()) return;
        writeAll(queue);
        int32_t unused = 0;
        ioctl(sessionFd(), BINDER_THREAD_EXIT, &unused);
    }
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

template <typename T>
T load(const uint8_t* p) {
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

// What a thread waits for while it talks to the driver.
struct Wait {
    Received* reply = nullptr;  // set while a transaction of ours is under way
    bool oneWay = false;        // ... and it expects no reply
    bool keepHandles = false;
    bool timed = false;  // ... and is given up at end
    std::chrono::steady_clock::time_point end;
    bool done = false;
    status_t status = OK;
};

// Whether the driver has a return for this thread before the wait's end,
// once it has taken the thread's queue. What cannot be waited for is left
// to the read that follows.
bool returnInTime(std::vector<uint8_t>& queue, const Wait& wait) {
    if (!writeAll(queue)) return true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            wait.end - std::chrono::steady_clock::now());
        pollfd p{sessionFd(), POLLIN, 0};
        const int n = ::poll(&p, 1, int(std::max<int64_t>(left.count(), 0)));
        if (n == 0) return false;
        if (n > 0 || errno != EINTR) return true;
    }
}

// The driver's reason for refusing our last transaction. A buffer too small
// for it is the one a user can act on: the message is too long.
status_t refusal() {
    binder_extended_error ee{};
    if (ioctl(sessionFd(), BINDER_GET_EXTENDED_ERROR, &ee) == 0 && ee.param == -ENOSPC) {
        return -EMSGSIZE;
    }
    return FAILED_TRANSACTION;
}

// Queues BC_REPLY for out, which the thread keeps until the command is sent.
void queueReply(Outgoing out) {
    Outgoing& kept = threadState().reply;
    kept = std::move(out);
    binder_transaction_data tr{};
    if (kept.status == OK) {
        tr.data_size = kept.data.size();
        tr.offsets_size = kept.offsets.size() * sizeof(binder_size_t);
        tr.data.ptr.buffer = address(kept.data.data());
        tr.data.ptr.offsets = address(kept.offsets.data());
    } else {  // the status is the reply's one word
        tr.flags = TF_STATUS_CODE;
        tr.data_size = sizeof kept.status;
        tr.data.ptr.buffer = address(&kept.status);
    }
    queueCommand(BC_REPLY, &tr, sizeof tr);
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
    if (const Dispatcher* d = gDispatcher) {
        d->transaction(&in, &out);
    } else {
        out.status = DEAD_OBJECT;  // nothing of ours is published
    }
    // Unless the handler gave it back already, the buffer goes back after it
    // (it may have queued references to handles in it) and before the reply.
    freeBuffer(in.buffer);
    // A transaction is the last return of its read: the reply goes out with
    // the thread's next call into the driver, before anything else can be
    // queued over it.
    if ((tr.flags & TF_ONE_WAY) == 0) queueReply(std::move(out));
}

void onReply(const binder_transaction_data& tr, Wait* wait) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(uintptr_t(tr.data.ptr.buffer));
    const binder_size_t* offsets = reinterpret_cast<const binder_size_t*>(uintptr_t(tr.data.ptr.offsets));
    const size_t offsetCount = size_t(tr.offsets_size / sizeof(binder_size_t));
    if (wait->reply == nullptr) {  // nobody asked: just give it back
        freeBuffer(tr.data.ptr.buffer);
        return;
    }
    wait->done = true;
    wait->reply->replied = true;
    wait->reply->senderEuid = tr.sender_euid;
    if (tr.flags & TF_STATUS_CODE) {
        wait->status = tr.data_size >= sizeof(int32_t) ? load<int32_t>(data) : FAILED_TRANSACTION;
    } else {
        wait->status = OK;
        if (wait->reply->into != nullptr) {
            wait->reply->into->setData(data, tr.data_size);
        } else {
            wait->reply->data.assign(data, data + tr.data_size);
        }
        wait->reply->offsets.assign(offsets, offsets + offsetCount);
        // Handles from another user's reply are not taken: the caller drops it.
        if (wait->keepHandles && mayTalkWith(tr.sender_euid)) {
            wait->reply->kept = tr.data.ptr.buffer;
            return;
        }
    }
    freeBuffer(tr.data.ptr.buffer);
}

void finish(Wait* wait, status_t status) {
    if (wait->reply == nullptr) return;
    wait->done = true;
    wait->status = status;
}

// Handles one return of the driver, its payload whole.
void handleReturn(uint32_t cmd, const uint8_t* payload, Wait* wait) {
    switch (cmd) {
    case BR_TRANSACTION_COMPLETE:
        if (wait->oneWay) finish(wait, OK);
        return;
    case BR_INCREFS:
    case BR_ACQUIRE: {
        const auto pc = load<binder_ptr_cookie>(payload);
        queueCommand(cmd == BR_INCREFS ? BC_INCREFS_DONE : BC_ACQUIRE_DONE, &pc, sizeof pc);
        return;
    }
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
    case BR_DEAD_BINDER: {
        const auto cookie = load<binder_uintptr_t>(payload);
        queueCommand(BC_DEAD_BINDER_DONE, &cookie, sizeof cookie);
        if (const Dispatcher* d = gDispatcher) d->death(cookie);
        return;
    }
    default:  // nothing to do (BR_RELEASE, BR_DECREFS: published objects live as
              // long as the process; BR_CLEAR_DEATH_NOTIFICATION_DONE: a notice
              // that came before it is told apart by its cookie), or nothing
              // of ours asked for it
        return;
    }
}

// Sends the thread's queue and reads and handles returns until the wait is
// over (never, for a looper). False when the session breaks.
bool talk(Wait* wait) {
    threadState().talked = true;
    std::vector<uint8_t>& queue = threadState().queue;
    uint8_t in[1024];
    while (!wait->done) {
        if (wait->timed && !returnInTime(queue, *wait)) return true;
        size_t read = 0;
        const bool alive = writeRead(queue, in, sizeof in, &read);
        walkReturns(in, read,
                    [wait](uint32_t cmd, const uint8_t* payload) { handleReturn(cmd, payload, wait); });
        if (!alive) return false;
    }
    return true;
}

// Takes the late answer of the thread's given-up transaction if it has come;
// false while it is still owed.
bool settle() {
    Received late;
    Wait wait;
    wait.reply = &late;
    wait.timed = true;
    wait.end = std::chrono::steady_clock::now();
    if (!talk(&wait)) return false;
    threadState().owed = !wait.done;
    return wait.done;
}

}  // namespace

int sessionFd() {
    static const int fd = openDevice();
    return fd;
}

bool openSession() { return sessionFd() >= 0; }

void freeBuffer(binder_uintptr_t buffer) {
    if (buffer != 0) queueCommand(BC_FREE_BUFFER, &buffer, sizeof buffer);
}

void setDispatcher(const Dispatcher* dispatcher) { gDispatcher = dispatcher; }

void queueCommand(uint32_t command, const void* payload, size_t len) {
    // The largest command this process sends carries a transaction.
    uint8_t entry[sizeof command + sizeof(binder_transaction_data)];
    if (len > sizeof entry - sizeof command) abort();
    memcpy(entry, &command, sizeof command);
    if (len > 0) memcpy(entry + sizeof command, payload, len);
    std::vector<uint8_t>& queue = threadState().queue;
    queue.insert(queue.end(), entry, entry + sizeof command + len);
}

bool flushCommands() {
    if (!openSession()) return false;
    threadState().talked = true;
    return writeAll(threadState().queue);
}

Received& threadReply() {
    thread_local Received reply;
    return reply;
}

status_t transactHandle(uint32_t handle, uint32_t code, const uint8_t* data, size_t size,
                        const binder_size_t* offsets, size_t offsetCount, uint32_t flags,
                        Received* reply, bool keepHandles, int waitMs) {
    if (!openSession()) return DEAD_OBJECT;
    if (threadState().owed && !settle()) return DEAD_OBJECT;
    // A buffer that grew for a large reply is given back.
    constexpr size_t kKeptCapacity = 64 * 1024;
    if (reply->data.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(reply->data);
    reply->data.clear();
    reply->offsets.clear();
    reply->replied = false;
    reply->senderEuid = 0;
    reply->kept = 0;
    binder_transaction_data tr{};
    tr.target.handle = handle;
    tr.code = code;
    tr.flags = flags & TF_ONE_WAY;
    tr.data_size = size;
    tr.offsets_size = offsetCount * sizeof(binder_size_t);
    tr.data.ptr.buffer = address(data);
    tr.data.ptr.offsets = address(offsets);
    queueCommand(BC_TRANSACTION, &tr, sizeof tr);
    Wait wait;
    wait.oneWay = (flags & TF_ONE_WAY) != 0;
    wait.keepHandles = keepHandles;
    wait.reply = reply;
    wait.timed = waitMs >= 0;
    // Only a timed wait reads the clock: where the clock has no fast path
    // (some guests) each read is a system call.
    if (wait.timed) wait.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    if (!talk(&wait)) {
        threadState().queue.clear();  // what is left points at the caller's data
        return DEAD_OBJECT;
    }
    if (!wait.done) {
        threadState().owed = true;
        return TIMED_OUT;
    }
    // The freed reply buffer goes out with this thread's next call into the
    // driver (or when it ends).
    return wait.status;
}

void releaseIncoming(Incoming* in) {
    if (in->buffer == 0) return;
    freeBuffer(in->buffer);
    in->buffer = 0;
    flushCommands();
}

bool startLooper(bool isMain) {
    try {
        std::thread(serveLoop, isMain).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void serveLoop(bool isMain) {
    if (!openSession()) return;
    queueCommand(isMain ? BC_ENTER_LOOPER : BC_REGISTER_LOOPER, nullptr, 0);
    Wait never;
    talk(&never);
}

}  // namespace kernel
}  // namespace android
