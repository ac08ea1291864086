// The least a client of the kernel's binder driver does, shared by the floor
// programs: only the driver's own header, POSIX and the manager's request
// codes (transactions to handle 0, ManagerProtocol.h). One BINDER_WRITE_READ per
// transaction, whose read half brings the reply; the commands a client owes
// the driver (buffers to free) ride on its next write.
#pragma once

#include <linux/android/binder.h>

#include "ManagerProtocol.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace floor_client {

// The code every object answers with its interface descriptor: '_NTF'.
constexpr uint32_t kInterfaceTransaction = 0x5F4E5446;

constexpr size_t kMapSize = size_t(1) << 20;

inline int gDevice = -1;

// Commands owed to the driver, sent with the next write.
inline uint8_t gQueue[1024];
inline size_t gQueued = 0;

inline void queue(uint32_t command, const void* payload, size_t length) {
    memcpy(gQueue + gQueued, &command, sizeof command);
    memcpy(gQueue + gQueued + sizeof command, payload, length);
    gQueued += sizeof command + length;
}

inline binder_uintptr_t address(const void* p) { return binder_uintptr_t(reinterpret_cast<uintptr_t>(p)); }

// What a reply carried: its bytes in the mapping, the offsets of its
// objects, and the buffer to free. A status reply has no bytes.
struct Reply {
    const uint8_t* data = nullptr;
    size_t size = 0;
    const binder_size_t* offsets = nullptr;
    size_t offsetCount = 0;
    binder_uintptr_t buffer = 0;
};

inline void freeLater(const Reply& reply) { queue(BC_FREE_BUFFER, &reply.buffer, sizeof reply.buffer); }

// Queues the transaction after what is owed, sends it all and reads until
// the reply; false when the target is gone or the driver refuses it.
inline bool transact(uint32_t handle, uint32_t code, const void* data, size_t size, Reply* reply) {
    binder_transaction_data tr{};
    tr.target.handle = handle;
    tr.code = code;
    tr.data_size = size;
    tr.data.ptr.buffer = address(data);
    queue(BC_TRANSACTION, &tr, sizeof tr);

    uint8_t in[512];
    size_t written = 0;
    for (;;) {
        binder_write_read bwr{};
        bwr.write_size = gQueued - written;
        bwr.write_buffer = address(gQueue + written);
        bwr.read_size = sizeof in;
        bwr.read_buffer = address(in);
        const int rc = ioctl(gDevice, BINDER_WRITE_READ, &bwr);
        written += size_t(bwr.write_consumed);
        if (rc < 0 && errno != EINTR) return false;
        size_t pos = 0;
        while (bwr.read_consumed - pos >= sizeof(uint32_t)) {
            uint32_t cmd;
            memcpy(&cmd, in + pos, sizeof cmd);
            pos += sizeof cmd;
            if (bwr.read_consumed - pos < _IOC_SIZE(cmd)) break;
            if (cmd == BR_REPLY) {
                binder_transaction_data r;
                memcpy(&r, in + pos, sizeof r);
                gQueued = 0;
                reply->buffer = r.data.ptr.buffer;
                reply->data = reinterpret_cast<const uint8_t*>(uintptr_t(r.data.ptr.buffer));
                reply->size = (r.flags & TF_STATUS_CODE) != 0 ? 0 : size_t(r.data_size);
                reply->offsets = reinterpret_cast<const binder_size_t*>(uintptr_t(r.data.ptr.offsets));
                reply->offsetCount = size_t(r.offsets_size / sizeof(binder_size_t));
                return true;
            }
            if (cmd == BR_DEAD_REPLY || cmd == BR_FAILED_REPLY) return false;
            pos += _IOC_SIZE(cmd);  // BR_NOOP, BR_TRANSACTION_COMPLETE and the rest
        }
    }
}

// Sends what is owed, reading nothing.
inline bool flushQueue() {
    binder_write_read bwr{};
    bwr.write_size = gQueued;
    bwr.write_buffer = address(gQueue);
    gQueued = 0;
    return bwr.write_size == 0 || ioctl(gDevice, BINDER_WRITE_READ, &bwr) == 0;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The bytes a UTF-16 string of the wire layout takes at p (length, units,
// a 0 unit, padding to 4), or 0 when it does not fit before end.
inline size_t stringBytes(const uint8_t* p, const uint8_t* end) {
    if (end - p < 4) return 0;
    const size_t bytes = (4 + (size_t(load32(p)) + 1) * 2 + 3) & ~size_t(3);
    return size_t(end - p) < bytes ? 0 : bytes;
}

// The units of the string at p narrowed to their low bytes (the
// benchmark's names are ASCII) appended to out, within room.
inline bool appendString(const uint8_t* p, char* out, size_t room, size_t* length) {
    const uint32_t units = load32(p);
    if (*length > room || units > room - *length) return false;
    for (uint32_t i = 0; i < units; ++i) out[(*length)++] = char(p[4 + 2 * i]);
    return true;
}

// The handle of the service a CHECK reply names (found:int32, then the
// handle as a listed object), or false when it names none.
inline bool checkedHandle(const Reply& check, uint32_t* handle) {
    flat_binder_object obj{};
    if (check.size < 4 + sizeof obj || load32(check.data) == 0 || check.offsetCount < 1 ||
        check.offsets[0] != 4) {
        return false;
    }
    memcpy(&obj, check.data + 4, sizeof obj);
    *handle = obj.handle;
    return obj.hdr.type == BINDER_TYPE_HANDLE;
}

inline bool writeOut(const char* text, size_t* length) {
    if (*length == 0) return true;
    const bool whole = write(STDOUT_FILENO, text, *length) == ssize_t(*length);
    *length = 0;
    return whole;
}

inline bool openDevice() {
    const char* path = getenv("BINDER_DEVICE");
    if (path == nullptr || *path == '\0') return false;
    gDevice = open(path, O_RDWR | O_CLOEXEC);
    binder_version version{};
    return gDevice >= 0 && ioctl(gDevice, BINDER_VERSION, &version) == 0 &&
           version.protocol_version == BINDER_CURRENT_PROTOCOL_VERSION &&
           mmap(nullptr, kMapSize, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, gDevice, 0) != MAP_FAILED;
}

}  // namespace floor_client
