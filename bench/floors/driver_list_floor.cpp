// The floor of `service list` on the kernel's binder driver: the fewest
// calls that any client of the driver makes to print the same lines under
// the same rules for its output. Only the driver's own header and POSIX: the
// device opened and mapped, then one BINDER_WRITE_READ per transaction, the
// listing, then per service one lookup (CHECK to handle 0) and one
// descriptor query (INTERFACE_TRANSACTION to the handle it gave).
//
// The driver's returns for a transaction (transaction complete, then the
// reply) come in the read half of the same call. The commands a client owes
// the driver ride on its next transaction's write: the handle is acquired
// and the lookup's buffer freed with the descriptor query; the handle is
// released and the descriptor's buffer freed with the next lookup; what is
// left goes in one last write at the end. Names go into the lookups
// straight from the listing's buffer in the mapping, which is freed last.
//
// The text streams may gather output across requests to the manager but
// must pass it on before a transaction to a service object, so the text
// gathered so far (the rest of the line before, the start of this one) goes
// out in one write right before each descriptor query, and the rest at the
// end: one write per line.
//
// usage: bench-driver-list-floor   (the device from BINDER_DEVICE)
#include <linux/android/binder.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The service manager's requests (transactions to handle 0).
constexpr uint32_t kManagerCheck = 2;
constexpr uint32_t kManagerList = 3;
// The code every object answers with its interface descriptor: '_NTF'.
constexpr uint32_t kInterfaceTransaction = 0x5F4E5446;

constexpr size_t kMapSize = size_t(1) << 20;

int gDevice = -1;

// Commands owed to the driver, sent with the next write.
uint8_t gQueue[1024];
size_t gQueued = 0;

void queue(uint32_t command, const void* payload, size_t length) {
    memcpy(gQueue + gQueued, &command, sizeof command);
    memcpy(gQueue + gQueued + sizeof command, payload, length);
    gQueued += sizeof command + length;
}

binder_uintptr_t address(const void* p) { return binder_uintptr_t(reinterpret_cast<uintptr_t>(p)); }

// What a reply carried: its bytes in the mapping, the offsets of its
// objects, and the buffer to free. A status reply has no bytes.
struct Reply {
    const uint8_t* data = nullptr;
    size_t size = 0;
    const binder_size_t* offsets = nullptr;
    size_t offsetCount = 0;
    binder_uintptr_t buffer = 0;
    bool status = false;
};

// Queues the transaction after what is owed, sends it all and reads until
// the reply; false when the target is gone or the driver refuses it.
bool transact(uint32_t handle, uint32_t code, const void* data, size_t size, Reply* reply) {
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
                reply->status = (r.flags & TF_STATUS_CODE) != 0;
                reply->data = reinterpret_cast<const uint8_t*>(uintptr_t(r.data.ptr.buffer));
                reply->size = reply->status ? 0 : size_t(r.data_size);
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
bool flushQueue() {
    binder_write_read bwr{};
    bwr.write_size = gQueued;
    bwr.write_buffer = address(gQueue);
    gQueued = 0;
    return bwr.write_size == 0 || ioctl(gDevice, BINDER_WRITE_READ, &bwr) == 0;
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The bytes a UTF-16 string of the wire layout takes at p (length, units,
// a 0 unit, padding to 4), or 0 when it does not fit before end.
size_t stringBytes(const uint8_t* p, const uint8_t* end) {
    if (end - p < 4) return 0;
    const size_t bytes = (4 + (size_t(load32(p)) + 1) * 2 + 3) & ~size_t(3);
    return size_t(end - p) < bytes ? 0 : bytes;
}

// The units of the string at p narrowed to their low bytes (the
// benchmark's names are ASCII) appended to out, within room.
bool appendString(const uint8_t* p, char* out, size_t room, size_t* length) {
    const uint32_t units = load32(p);
    if (*length > room || units > room - *length) return false;
    for (uint32_t i = 0; i < units; ++i) out[(*length)++] = char(p[4 + 2 * i]);
    return true;
}

bool writeOut(const char* text, size_t* length) {
    if (*length == 0) return true;
    const bool whole = write(STDOUT_FILENO, text, *length) == ssize_t(*length);
    *length = 0;
    return whole;
}

bool openDevice() {
    const char* path = getenv("BINDER_DEVICE");
    if (path == nullptr || *path == '\0') return false;
    gDevice = open(path, O_RDWR | O_CLOEXEC);
    binder_version version{};
    return gDevice >= 0 && ioctl(gDevice, BINDER_VERSION, &version) == 0 &&
           version.protocol_version == BINDER_CURRENT_PROTOCOL_VERSION &&
           mmap(nullptr, kMapSize, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, gDevice, 0) != MAP_FAILED;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        fprintf(stderr, "usage: BINDER_DEVICE=PATH bench-driver-list-floor\n");
        return 2;
    }
    if (!openDevice()) {
        fprintf(stderr, "bench-driver-list-floor: no binder device at BINDER_DEVICE\n");
        return 1;
    }
    Reply listing;
    if (!transact(0, kManagerList, nullptr, 0, &listing) || listing.size < 4) return 1;
    const uint32_t count = load32(listing.data);
    const uint8_t* next = listing.data + 4;
    const uint8_t* end = listing.data + listing.size;

    // Room for the rest of one line and the whole of the next.
    static char line[1 << 16];
    size_t length = size_t(snprintf(line, sizeof line, "Found %u services:\n", count));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t nameBytes = stringBytes(next, end);
        if (nameBytes == 0) return 1;
        Reply check;
        if (!transact(0, kManagerCheck, next, nameBytes, &check)) return 1;

        length += size_t(snprintf(line + length, sizeof line - length, "%u\t", i));
        if (!appendString(next, line, sizeof line - 4096, &length)) return 1;
        next += nameBytes;
        memcpy(line + length, ": [", 3);
        length += 3;

        // found:int32, then the service's handle as a listed object.
        flat_binder_object obj{};
        const bool found = check.size >= 4 + sizeof obj && load32(check.data) != 0 &&
                           check.offsetCount >= 1 && check.offsets[0] == 4;
        if (found) memcpy(&obj, check.data + 4, sizeof obj);
        if (found && obj.hdr.type == BINDER_TYPE_HANDLE) {
            queue(BC_ACQUIRE, &obj.handle, sizeof obj.handle);
            queue(BC_FREE_BUFFER, &check.buffer, sizeof check.buffer);
            Reply descriptor;
            if (!writeOut(line, &length) ||
                !transact(obj.handle, kInterfaceTransaction, nullptr, 0, &descriptor)) {
                return 1;
            }
            if (stringBytes(descriptor.data, descriptor.data + descriptor.size) != 0 &&
                !appendString(descriptor.data, line, sizeof line - 2, &length)) {
                return 1;
            }
            queue(BC_RELEASE, &obj.handle, sizeof obj.handle);
            queue(BC_FREE_BUFFER, &descriptor.buffer, sizeof descriptor.buffer);
        } else {
            queue(BC_FREE_BUFFER, &check.buffer, sizeof check.buffer);
        }
        memcpy(line + length, "]\n", 2);
        length += 2;
        // Lines of services that went away gather with no query between
        // them: they go out before the next line could not fit.
        if (length > sizeof line / 2 && !writeOut(line, &length)) return 1;
    }
    queue(BC_FREE_BUFFER, &listing.buffer, sizeof listing.buffer);
    if (!writeOut(line, &length) || !flushQueue()) return 1;
    close(gDevice);
    return 0;
}
