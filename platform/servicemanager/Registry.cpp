// The registry: a map ordered by UTF-16 code units, under one lock.
#include "Registry.h"

#include "Wire.h"

namespace servicemanager {

android::status_t Registry::add(const android::String16& name, Entry entry) {
    if (name.size() > android::wire::kMaxNameUnits) return android::BAD_VALUE;
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(name);
    if (it == mEntries.end() && mEntries.size() >= android::wire::kMaxServices) {
        return android::NO_MEMORY;
    }
    const uint64_t owner = entry.owner;
    mByOwner[owner].insert(name);
    mEntries[name] = std::move(entry);
    return android::OK;
}

bool Registry::find(const android::String16& name, Entry* entry) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(name);
    if (it == mEntries.end()) return false;
    *entry = it->second;
    return true;
}

std::vector<android::String16> Registry::names() const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<android::String16> out;
    out.reserve(mEntries.size());
    for (const auto& kv : mEntries) out.push_back(kv.first);
    return out;
}

void Registry::forgetOwner(uint64_t owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto names = mByOwner.find(owner);
    if (names == mByOwner.end()) return;
    for (const auto& name : names->second) {
        auto it = mEntries.find(name);
        // A later registration by someone else replaced it: that one stays.
        if (it != mEntries.end() && it->second.owner == owner) mEntries.erase(it);
    }
    mByOwner.erase(names);
}

}  // namespace servicemanager
