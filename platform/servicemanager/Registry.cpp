// The registry: a map ordered by UTF-16 code units, under one lock.
#include "Registry.h"

#include <binder/Parcel.h>

#include <algorithm>

namespace servicemanager {

namespace {

// A name's bytes in a listing: its length word, its units, the 0 unit and
// the padding to 4 bytes.
size_t listed(const android::String16& name) {
    // Counts the 0 unit before rounding up to 4: a name of 8 units takes 2 * 9 = 18 bytes, padded
    // to 20, and 24 with its length word.
    return sizeof(int32_t) + ((2 * (name.size() + 1) + 3) & ~size_t(3));
}

}  // namespace

android::status_t Registry::add(const android::String16& name, Service service) {
    // An absent name reads as the empty one: neither names anything.
    if (name.size() == 0 || name.size() > kMaxNameUnits) return android::BAD_VALUE;
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(name);
    if (it == mEntries.end()) {
        // Both limits bind only a new name, so a full table still takes a replacement. They are
        // checked before anything changes: a refused name leaves the table and the cached listing
        // as they were.
        if (mEntries.size() >= kMaxServices || mListing + listed(name) > mMaxListing) {
            return android::NO_MEMORY;
        }
        mListing += listed(name);
        it = mEntries.emplace(name, Service()).first;
    }
    // A replacement takes over the owner too, so forgetting the former owner later leaves this
    // name in place.
    it->second = std::move(service);
    // Drops only the registry's reference: a reader still holding the old listing keeps its bytes
    // intact.
    mListingBytes.reset();
    return android::OK;
}

bool Registry::find(const android::String16& name, Service* service) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(name);
    if (it == mEntries.end()) return false;
    *service = it->second;
    return true;
}

std::shared_ptr<const std::vector<uint8_t>> Registry::listing() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Built by the first call after a change, under the lock, so the count and the names come from
    // one state of the table.
    if (mListingBytes != nullptr) return mListingBytes;
    android::Parcel names;
    names.writeInt32(int32_t(mEntries.size()));
    for (const auto& entry : mEntries) names.writeString16(entry.first);
    mListingBytes = std::make_shared<const std::vector<uint8_t>>(names.data(),
                                                                 names.data() + names.dataSize());
    return mListingBytes;
}

void Registry::writeListing(android::Parcel* reply) const {
    const auto bytes = listing();
    reply->write(bytes->data(), bytes->size());
}

void Registry::forgetOwner(Owner owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second.owner != owner) {
            ++it;
            continue;
        }
        // Before the erase, which destroys the key this size is computed from.
        mListing -= listed(it->first);
        it = mEntries.erase(it);
        mListingBytes.reset();
    }
}

// The answer holds only while the lock does: another thread may add or forget names before the
// caller acts on it.
bool Registry::owns(Owner owner) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mEntries.begin(), mEntries.end(),
                       [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace servicemanager
