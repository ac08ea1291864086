// A client of the kernel's binder driver that speaks its interface directly
// (<linux/android/binder.h>), with a descriptor and mapping of its own: it
// can send what no client of the platform library sends, stop half-way,
// and flood. Each object is a process of its own to the driver; threads may
// share one, each a binder thread of that process.
#pragma once

#include <binder/IBinder.h>  // before the driver's header, which defines B_PACK_CHARS too

#include <linux/android/binder.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

// What came back for one transaction.
struct RawReply {
    uint32_t kind = 0;  // BR_REPLY, BR_DEAD_REPLY, BR_FAILED_REPLY, or 0 for none
    int32_t status = 0;  // the sender's status word (TF_STATUS_CODE), else 0
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
};

// A request's bytes and the offsets it lists as binder objects.
struct RawRequest {
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
};

// The device the tests use: BINDER_DEVICE, or empty when it is not set.
std::string binderDevice();

class RawDriver {
public:
    explicit RawDriver(const std::string& device);
    ~RawDriver();
    RawDriver(const RawDriver&) = delete;
    RawDriver& operator=(const RawDriver&) = delete;

    bool ok() const { return mFd >= 0; }
    int fd() const { return mFd; }

    // Sends one transaction and waits for its outcome (a one-way one: until
    // the driver has taken it). False when the driver call itself fails.
    // With acquire, every handle in a reply gets a strong reference of ours
    // before the reply's buffer goes back.
    bool transact(uint32_t handle, uint32_t code, const RawRequest& request, uint32_t flags,
                  RawReply* reply, bool acquire = false);
    // Hands the driver a transaction and returns without reading anything:
    // the caller may end before its answer comes.
    bool sendOnly(uint32_t handle, uint32_t code, const RawRequest& request, uint32_t flags);

    // Becomes the device's context manager, handle 0 to every other process;
    // false with errno (EBUSY while another holds it) when the driver refuses.
    bool becomeContextManager();
    // Serves on the calling thread as a looper: every two-way transaction
    // gets answer(code) as its reply, until a one-way one comes. False when
    // the driver call itself fails.
    bool serve(const std::function<RawRequest(uint32_t code)>& answer);

    // A local object of ours, as the driver sees it (BINDER_TYPE_BINDER).
    flat_binder_object localObject();

    // The manager's handle for name, with a strong reference of ours; 0 when
    // it knows none.
    uint32_t lookUp(const std::u16string& name);
    // The manager's names, or nothing when the listing fails.
    std::vector<std::u16string> list();

private:
    bool writeCommands(std::vector<uint8_t>& queue);
    bool exchange(std::vector<uint8_t>& queue,
                  const std::function<void(uint32_t cmd, const uint8_t* payload)>& each);
    bool await(std::vector<uint8_t>& queue, uint32_t waitFor, RawReply* reply, bool acquire);

    int mFd = -1;
    void* mMap = nullptr;
    uint64_t mNodeToken = 0;  // the address that names our local object
};

// Request bytes, laid out as a parcel lays them.
void appendWord(std::vector<uint8_t>& out, uint32_t v);
void appendUnits(std::vector<uint8_t>& out, const std::u16string& s);  // a String16
RawRequest nameRequest(const std::u16string& name);
// obj at the end of the request's data, listed among its objects.
void appendObject(RawRequest& r, const flat_binder_object& obj);
// A name, then obj listed as the request's one object.
RawRequest nameAndObject(const std::u16string& name, const flat_binder_object& obj);
flat_binder_object handleObject(uint32_t handle);

}  // namespace reliability
