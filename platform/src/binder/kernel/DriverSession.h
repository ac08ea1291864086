// Host-only: this process's session with the binder driver: one descriptor
// and one read-only mapping, opened on first use. Each thread queues its
// commands; they go out, in order, with its next BINDER_WRITE_READ.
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

// The mapping the driver places incoming transactions in; one that does not
// fit in the receiver's free part of it is refused.
constexpr size_t kMapSize = size_t(1) << 20;

// A transaction the driver delivered; data and offsets point into the mapping
// until the dispatch returns or releaseIncoming gives them back.
struct Incoming {
    uint32_t code;
    uint32_t flags;
    uid_t senderEuid;
    binder_uintptr_t cookie;
    const uint8_t* data;
    size_t size;
    const binder_size_t* offsets;
    size_t offsetCount;
    binder_uintptr_t buffer;  // 0 once released
    pid_t senderPid;          // 0 for a one-way transaction
};

// An answer: a status and, when it is OK, the bytes with their objects;
// released, handles whose strong reference the answer took for the reply
// and that are released right after it.
struct Outgoing {
    status_t status = OK;
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
    std::vector<uint32_t> released;
};

// A reply as it arrived: its bytes go to *data (nowhere when null).
struct Received {
    explicit Received(Parcel* into = nullptr) : data(into) {}
    Parcel* data;
    std::vector<binder_size_t> offsets;
    bool replied = false;  // data or a status came back, from senderEuid
    uid_t senderEuid = 0;
    // With keepHandles, the reply's buffer left with the driver, which holds
    // the references of its handles until it is freed; else 0.
    binder_uintptr_t kept = 0;
};

// Calls each(cmd, payload) for every whole return in a read buffer: a
// command word, then _IOC_SIZE(cmd) bytes. One this process does not know is
// passed over by its size; one cut short ends the walk. Gives the bytes walked.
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

// The one object that data's offsets list, when it lies at offset and fits.
inline bool onlyObjectAt(const uint8_t* data, size_t size, const binder_size_t* offsets,
                         size_t count, binder_size_t offset, flat_binder_object* obj) {
    if (count != 1 || offsets[0] != offset || offset > size || size - offset < sizeof *obj) {
        return false;
    }
    memcpy(obj, data + offset, sizeof *obj);
    return true;
}

// The device BINDER_DEVICE names, opened, checked and mapped once; -1 when
// that failed.
int sessionFd();

void queueCommand(uint32_t command, const void* payload, size_t len);
// Sends the queued commands now, without reading anything.
bool flushCommands();
// Queues the return of a buffer the driver gave us (none for 0).
void freeBuffer(binder_uintptr_t buffer);
// Gives a transaction's buffer back now, for a handler that may take long.
void releaseIncoming(Incoming* in);

// Sends a transaction and waits for its answer; the status is the
// receiver's, DEAD_OBJECT when it is gone or of another user than this or
// root, or the driver's refusal. With keepHandles a data reply keeps its
// buffer (reply->kept).
// With waitMs >= 0 the wait is given up after that long: TIMED_OUT, and the
// answer, should it come, goes nowhere.
status_t transactHandle(uint32_t handle, uint32_t code, const uint8_t* data, size_t size,
                        const binder_size_t* offsets, size_t offsetCount, Received* reply,
                        bool keepHandles, int waitMs = -1);

// Serves incoming work on a thread of its own until the session breaks;
// false when no thread can be started.
bool startLooper(bool isMain);

// Who answers what the driver delivers, on the thread that reads it. Until
// one is set, a transaction gets DEAD_OBJECT and a death notice is dropped.
struct Dispatcher {
    void (*transaction)(Incoming* in, Outgoing* out);
    void (*death)(binder_uintptr_t cookie);
};
void setDispatcher(const Dispatcher* dispatcher);

}  // namespace kernel
}  // namespace android
