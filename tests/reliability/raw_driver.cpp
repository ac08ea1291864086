#include "raw_driver.h"

#include "ManagerProtocol.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace reliability {

namespace {

// Room for a listing of a few thousand names; what does not fit is refused
// by the driver, which is an answer too.
constexpr size_t kMapSize = 256 * 1024;

binder_uintptr_t address(const void* p) { return binder_uintptr_t(reinterpret_cast<uintptr_t>(p)); }

// Copies with memcpy because values sit at arbitrary byte offsets, where a direct read could be
// misaligned. The caller must have checked that sizeof(T) bytes lie at p.
template <typename T>
T load(const uint8_t* p) {
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

// The payload follows the command word without padding, as the driver reads it. T must have
// exactly the size the command encodes, such as a 32-bit handle for BC_ACQUIRE.
template <typename T>
void put(std::vector<uint8_t>& queue, uint32_t command, const T& payload) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&command);
    queue.insert(queue.end(), c, c + sizeof command);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&payload);
    queue.insert(queue.end(), p, p + sizeof payload);
}

binder_transaction_data transaction(uint32_t handle, uint32_t code, const RawRequest& request,
                                    uint32_t flags) {
    binder_transaction_data tr{};
    tr.target.handle = handle;
    tr.code = code;
    tr.flags = flags;
    tr.data_size = request.data.size();
    // In bytes, not entries: two 8-byte offsets give 16.
    tr.offsets_size = request.offsets.size() * sizeof(binder_size_t);
    tr.data.ptr.buffer = address(request.data.data());
    tr.data.ptr.offsets = address(request.offsets.data());
    return tr;
}

}  // namespace

std::string binderDevice() {
    const char* device = getenv("BINDER_DEVICE");
    return device != nullptr ? device : "";
}

// A failure at any step leaves mFd at -1. Both members are set only at the end, so the destructor
// has either both to undo or nothing.
RawDriver::RawDriver(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    binder_version version{};
    void* map = MAP_FAILED;
    if (ioctl(fd, BINDER_VERSION, &version) == 0 &&
        version.protocol_version == BINDER_CURRENT_PROTOCOL_VERSION) {
        // The driver places incoming data in this mapping and refuses a writable one.
        map = mmap(nullptr, kMapSize, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
    }
    // Also taken when the version query failed or the protocol differs, since map then keeps its
    // initial value.
    if (map == MAP_FAILED) {
        ::close(fd);
        return;
    }
    mFd = fd;
    mMap = map;
}

RawDriver::~RawDriver() {
    if (mFd < 0) return;
    munmap(mMap, kMapSize);
    ::close(mFd);
}

// With no read size the driver call does not wait for returns. If 60 of 100 queued bytes are
// consumed, those are erased and the next round sends the other 40.
bool RawDriver::writeCommands(std::vector<uint8_t>& queue) {
    while (!queue.empty()) {
        binder_write_read bwr{};
        bwr.write_size = queue.size();
        bwr.write_buffer = address(queue.data());
        const int rc = ioctl(mFd, BINDER_WRITE_READ, &bwr);
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(bwr.write_consumed));
        if (rc < 0 && errno != EINTR) return false;
    }
    return true;
}

// One BINDER_WRITE_READ: sends what is queued (keeping what the driver did not
// take) and calls each for every whole return read, after acknowledging the
// reference requests for our object. False when the driver call fails.
bool RawDriver::exchange(std::vector<uint8_t>& queue,
                         const std::function<void(uint32_t cmd, const uint8_t* payload)>& each) {
    uint8_t in[512];
    binder_write_read bwr{};
    bwr.write_size = queue.size();
    bwr.write_buffer = address(queue.data());
    bwr.read_size = sizeof in;
    bwr.read_buffer = address(in);
    const int rc = ioctl(mFd, BINDER_WRITE_READ, &bwr);
    const int err = errno;
    // Done even when the call failed, so that a command already taken is not sent twice.
    queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(bwr.write_consumed));
    if (rc < 0 && err != EINTR) return false;
    // pos never passes read_consumed, so the unsigned subtraction cannot wrap. Two returns without
    // payload move it from 0 to 4 to 8, and with 8 bytes read the loop ends.
    for (size_t pos = 0; bwr.read_consumed - pos >= sizeof(uint32_t);) {
        const uint32_t cmd = load<uint32_t>(in + pos);
        pos += sizeof cmd;
        if (bwr.read_consumed - pos < _IOC_SIZE(cmd)) break;
        const uint8_t* payload = in + pos;
        pos += _IOC_SIZE(cmd);
        if (cmd == BR_INCREFS || cmd == BR_ACQUIRE) {
            put(queue, cmd == BR_INCREFS ? BC_INCREFS_DONE : BC_ACQUIRE_DONE,
                load<binder_ptr_cookie>(payload));
        }
        each(cmd, payload);
    }
    return true;
}

// Reads (sending what is queued) until the outcome of the transaction just
// sent: a reply of some kind, or (one-way) the driver's taking it.
bool RawDriver::await(std::vector<uint8_t>& queue, uint32_t waitFor, RawReply* reply, bool acquire) {
    for (bool done = false; !done;) {
        const bool ok = exchange(queue, [&](uint32_t cmd, const uint8_t* payload) {
            switch (cmd) {
            case BR_TRANSACTION_COMPLETE:
                // For a two-way call this only says the driver took the transaction; the reply is
                // still to come.
                if (waitFor == BR_TRANSACTION_COMPLETE) done = true;
                break;
            case BR_DEAD_REPLY:
            case BR_FAILED_REPLY:
                reply->kind = cmd;
                done = true;
                break;
            case BR_REPLY: {
                const auto tr = load<binder_transaction_data>(payload);
                const uint8_t* data = reinterpret_cast<const uint8_t*>(uintptr_t(tr.data.ptr.buffer));
                const auto* offsets = reinterpret_cast<const binder_size_t*>(uintptr_t(tr.data.ptr.offsets));
                reply->kind = cmd;
                // Data and offsets lie in the driver's mapping, so they are copied out before the
                // buffer is given back.
                reply->data.assign(data, data + tr.data_size);
                reply->offsets.assign(offsets, offsets + tr.offsets_size / sizeof(binder_size_t));
                reply->status = 0;
                if ((tr.flags & TF_STATUS_CODE) && tr.data_size >= sizeof(int32_t)) {
                    reply->status = load<int32_t>(data);
                }
                for (binder_size_t at : reply->offsets) {
                    // The offset is compared first, or the subtraction could wrap. With 40 bytes
                    // of data and a 24-byte object, offset 16 passes and 20 is skipped.
                    if (!acquire || at > tr.data_size || tr.data_size - at < sizeof(flat_binder_object)) continue;
                    const auto obj = load<flat_binder_object>(data + at);
                    if (obj.hdr.type == BINDER_TYPE_HANDLE) put(queue, BC_ACQUIRE, obj.handle);
                }
                // Must follow the BC_ACQUIREs: freeing the buffer drops its references, and a
                // handle held by nothing else would go with them.
                put(queue, BC_FREE_BUFFER, tr.data.ptr.buffer);
                done = true;
                break;
            }
            default:  // nothing else concerns a client that serves nothing
                break;
            }
        });
        if (!ok) return false;
    }
    // Commands queued while handling the last read are still unsent; lookUp() needs its reference
    // taken before it returns.
    return writeCommands(queue);
}

// True speaks only of the driver calls: a dead target also gives true, with the failure in
// reply->kind. A null reply discards the outcome.
bool RawDriver::transact(uint32_t handle, uint32_t code, const RawRequest& request, uint32_t flags,
                         RawReply* reply, bool acquire) {
    RawReply ignored;
    RawReply* out = reply != nullptr ? reply : &ignored;
    *out = RawReply();
    std::vector<uint8_t> queue;
    put(queue, BC_TRANSACTION, transaction(handle, code, request, flags));
    return await(queue, (flags & TF_ONE_WAY) ? BR_TRANSACTION_COMPLETE : BR_REPLY, out, acquire);
}

// The returns stay pending for this thread, and a later transact() on it would read them ahead of
// its own.
bool RawDriver::sendOnly(uint32_t handle, uint32_t code, const RawRequest& request, uint32_t flags) {
    std::vector<uint8_t> queue;
    put(queue, BC_TRANSACTION, transaction(handle, code, request, flags));
    return writeCommands(queue);
}

bool RawDriver::becomeContextManager() {
    int32_t unused = 0;
    return ioctl(mFd, BINDER_SET_CONTEXT_MGR, &unused) == 0;
}

bool RawDriver::serve(const std::function<RawRequest(uint32_t)>& answer) {
    std::vector<uint8_t> queue;
    appendWord(queue, BC_ENTER_LOOPER);
    // The driver copies a reply as it takes the command, in the next call: it
    // lives until then. A transaction is the last return of its read.
    RawRequest reply;
    for (bool done = false; !done;) {
        const bool ok = exchange(queue, [&](uint32_t cmd, const uint8_t* payload) {
            if (cmd != BR_TRANSACTION) return;
            const auto tr = load<binder_transaction_data>(payload);
            put(queue, BC_FREE_BUFFER, tr.data.ptr.buffer);
            if (tr.flags & TF_ONE_WAY) {
                done = true;
            } else {
                reply = answer(tr.code);
                put(queue, BC_REPLY, transaction(0, 0, reply, 0));
            }
        });
        if (!ok) return false;
    }
    // Goes out behind the one-way transaction's BC_FREE_BUFFER, which is still queued.
    appendWord(queue, BC_EXIT_LOOPER);
    return writeCommands(queue);
}

// The token's address is only an identity, which the driver hands back without dereferencing it.
// Repeated calls therefore name the same object.
flat_binder_object RawDriver::localObject() {
    flat_binder_object obj{};
    obj.hdr.type = BINDER_TYPE_BINDER;
    obj.binder = address(&mNodeToken);
    obj.cookie = address(&mNodeToken);
    return obj;
}

uint32_t RawDriver::lookUp(const std::u16string& name) {
    RawReply reply;
    if (!transact(0, android::manager::kCheck, nameRequest(name), 0, &reply, true) ||
        reply.kind != BR_REPLY || reply.offsets.size() != 1 ||
        reply.data.size() < reply.offsets[0] + sizeof(flat_binder_object)) {
        return 0;
    }
    return load<flat_binder_object>(reply.data.data() + reply.offsets[0]).handle;
}

std::vector<std::u16string> RawDriver::list() {
    RawReply reply;
    std::vector<std::u16string> names;
    if (!transact(0, android::manager::kList, {}, 0, &reply) || reply.kind != BR_REPLY ||
        reply.data.size() < 4) {
        return names;
    }
    const std::vector<uint8_t>& d = reply.data;
    const uint32_t count = load<uint32_t>(d.data());
    size_t pos = 4;
    for (uint32_t i = 0; i < count && d.size() - pos >= 4; ++i) {
        const uint32_t units = load<uint32_t>(d.data() + pos);
        pos += 4;
        const size_t bytes = (2 * (size_t(units) + 1) + 3) & ~size_t(3);
        if (units > d.size() || d.size() - pos < bytes) break;
        std::u16string name(units, u'\0');
        memcpy(&name[0], d.data() + pos, 2 * size_t(units));
        names.push_back(name);
        pos += bytes;
    }
    return names;
}

void appendWord(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// Padding is computed from the whole buffer, so out should start at a multiple of four. "ab" in an
// empty buffer takes 4 + 4 + 2 bytes, padded to 12.
void appendUnits(std::vector<uint8_t>& out, const std::u16string& s) {
    appendWord(out, uint32_t(s.size()));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    out.insert(out.end(), p, p + 2 * s.size());
    out.insert(out.end(), 2, 0);
    out.resize((out.size() + 3) & ~size_t(3), 0);
}

RawRequest nameRequest(const std::u16string& name) {
    RawRequest r;
    appendUnits(r.data, name);
    return r;
}

void appendObject(RawRequest& r, const flat_binder_object& obj) {
    // Recorded before the bytes are added, as it must be where the object starts. The driver wants
    // it four-byte aligned, which appendUnits() leaves it.
    r.offsets.push_back(r.data.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&obj);
    r.data.insert(r.data.end(), p, p + sizeof obj);
}

RawRequest nameAndObject(const std::u16string& name, const flat_binder_object& obj) {
    RawRequest r = nameRequest(name);
    appendObject(r, obj);
    return r;
}

// The handle is the sender's own number for the object; the driver translates it for the receiver.
flat_binder_object handleObject(uint32_t handle) {
    flat_binder_object obj{};
    obj.hdr.type = BINDER_TYPE_HANDLE;
    obj.handle = handle;
    return obj;
}

}  // namespace reliability
