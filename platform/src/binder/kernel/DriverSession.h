// Host-only: this process's session with the binder driver.
//
// One descriptor and one read-only mapping per process, opened on first use.
// Every thread keeps its own queue of commands for the driver; they go out
// with the thread's next BINDER_WRITE_READ, in the order they were queued.
#pragma once

#include <binder/IBinder.h>  // before the driver's header, which defines B_PACK_CHARS too
#include <binder/Parcel.h>

#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>
#include <vector>

namespace android {
namespace kernel {

// The mapping the driver places incoming transactions in. A transaction or
// reply that does not fit in the receiver's free part of it is refused by the
// driver.
constexpr size_t kMapSize = size_t(1) << 20;
// Looper threads the driver may ask this process to start.
constexpr uint32_t kMaxLoopers = 15;

// A transaction the driver delivered; data and offsets point into the mapping
// and stay valid until the dispatch returns.
struct Incoming {
    uint32_t code;
    uint32_t flags;
    uid_t senderEuid;
    binder_uintptr_t cookie;
    const uint8_t* data;
    size_t size;
    const binder_size_t* offsets;
    size_t offsetCount;
    binder_uintptr_t buffer;  // 0 once given back with releaseIncoming
    pid_t senderPid;          // the sending process; 0 for a one-way transaction
};

// An answer: a status and, when the status is OK, the reply's bytes with the
// offsets of the binder objects among them.
struct Outgoing {
    status_t status = OK;
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
};

// A reply as it arrived, copied out of the mapping, and who sent it.
struct Received {
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
    bool replied = false;  // a reply (data or a status) came back
    uid_t senderEuid = 0;  // its sender's effective uid, as the driver tells it
    // When set, the reply's bytes go straight into this parcel instead of
    // data (offsets are still filled in).
    Parcel* into = nullptr;
    // With keepHandles: the reply's buffer, left with the driver, which holds
    // a reference to each handle in it until the caller frees it
    // (freeBuffer); 0 when there is none to free.
    binder_uintptr_t kept = 0;
};

// Calls each(cmd, payload) for every whole return in what the driver wrote
// to a read buffer: a command word, then _IOC_SIZE(cmd) bytes of payload. A
// return this process does not know is passed over by its size like any
// other; one cut short ends the walk. Gives the bytes walked.
template <typename Each>
size_t walkReturns(const uint8_t* buffer, size_t len, Each&& each) {
    size_t pos = 0;
    while (len - pos >= sizeof(uint32_t)) {
        uint32_t cmd;
        memcpy(&cmd, buffer + pos, sizeof cmd);
        const size_t size = _IOC_SIZE(cmd);
        if (len - pos - sizeof cmd < size) break;
        each(cmd, buffer + pos + sizeof cmd);
        pos += sizeof cmd + size;
    }
    return pos;
}

// The flat object at offset in the size bytes of data; false when it does
// not fit there.
inline bool objectAt(const uint8_t* data, size_t size, binder_size_t offset,
                     flat_binder_object* obj) {
    if (offset > size || size - offset < sizeof *obj) return false;
    memcpy(obj, data + offset, sizeof *obj);
    return true;
}

// Opens the device named by BINDER_DEVICE once per process; false when it
// cannot be opened, speaks another protocol version, or cannot be mapped.
bool openSession();
int sessionFd();

// Appends one command and its payload to the calling thread's queue.
void queueCommand(uint32_t command, const void* payload, size_t len);
// Sends the queued commands now, without waiting for anything.
bool flushCommands();

// The calling thread's reply, reused from one transaction to the next: each
// caller copies out what it needs before the thread's next call.
Received& threadReply();

// Sends a transaction to handle and waits for its answer, which goes to
// reply; the status is the receiver's, or DEAD_OBJECT when it is gone, or
// the driver's refusal.
// With keepHandles a data reply from a trusted user keeps its buffer
// (reply->kept): the references it holds last until the caller frees it.
// With waitMs of 0 or more the answer is waited for that long at most, then
// given up: TIMED_OUT. The driver still holds the given-up transaction for
// the thread, so until its late answer has come the thread's transactions
// give DEAD_OBJECT.
status_t transactHandle(uint32_t handle, uint32_t code, const uint8_t* data, size_t size,
                        const binder_size_t* offsets, size_t offsetCount, uint32_t flags,
                        Received* reply, bool keepHandles, int waitMs = -1);

// Queues the return of a buffer the driver gave this process (none for 0);
// it goes with the thread's next call into the driver.
void freeBuffer(binder_uintptr_t buffer);

// Gives a transaction's buffer back to the driver now, for a handler that
// has copied what it needs and may take long; data and offsets go with it.
void releaseIncoming(Incoming* in);

// Serves incoming work on the calling thread until the session breaks.
void serveLoop(bool isMain);
// Runs serveLoop on a thread of its own; false when none can be started.
bool startLooper(bool isMain);

// Who answers what the driver delivers to this process, on the thread that
// reads it: transactions to its nodes, and death notices.
struct Dispatcher {
    void (*transaction)(Incoming* in, Outgoing* out);
    void (*death)(binder_uintptr_t cookie);
};
// Until one is set, a transaction gets DEAD_OBJECT and a notice is dropped.
void setDispatcher(const Dispatcher* dispatcher);

}  // namespace kernel
}  // namespace android
