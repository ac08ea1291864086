// The manager's one table of registered names, whichever transport carries
// its requests. A name has 1 to kMaxNameUnits UTF-16 units, there are at most
// kMaxServices names, and the names together stay within the listing limit
// the transport gives: a listing always fits in one reply a client accepts.
#pragma once

#include <utils/Errors.h>
#include <utils/String16.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace android {
class Parcel;
}

namespace servicemanager {

constexpr size_t kMaxNameUnits = 1024;
constexpr size_t kMaxServices = 16384;

// What a name is forgotten with: on sockets the connection that registered
// it, on the driver the handle it leads to. Each transport makes its own
// from what it has; the registry only tells them apart.
enum class Owner : uint64_t {};

// What a name leads to, as the transport that registered it knows it.
struct Service {
    std::string endpoint;  // the serving process's socket address (sockets)
    uint32_t handle = 0;   // the object there, or the driver's handle of it
    uid_t uid = 0;         // the user of the process that registered it
    Owner owner{};
};

class Registry {
public:
    explicit Registry(size_t maxListingBytes) : mMaxListing(maxListingBytes) {}

    // Adds or replaces name: BAD_VALUE for an empty name or one over the
    // length limit, NO_MEMORY for a new name when the table is full.
    android::status_t add(const android::String16& name, Service service);
    bool find(const android::String16& name, Service* service) const;
    // count:int32, then the names as String16, in ascending order of UTF-16
    // code units: one copy, shared by every reader until the names change.
    std::shared_ptr<const std::vector<uint8_t>> listing() const;
    void writeListing(android::Parcel* reply) const;
    // Forgets every name that owner registered and still owns; a scan, as an
    // owner goes far less often than names are looked up.
    void forgetOwner(Owner owner);
    bool owns(Owner owner) const;

private:
    mutable std::mutex mMutex;
    const size_t mMaxListing;
    size_t mListing = sizeof(int32_t);  // the bytes of a listing of every name
    std::map<android::String16, Service> mEntries;
    mutable std::shared_ptr<const std::vector<uint8_t>> mListingBytes;  // null once stale
};

}  // namespace servicemanager
