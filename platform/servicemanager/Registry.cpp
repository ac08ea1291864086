// The registry: a map ordered by UTF-16 code units, under one lock.
#include "Registry.h"

namespace servicemanager {

void Registry::add(const android::String16& name, Entry entry) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries[name] = std::move(entry);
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

void Registry::forgetOwner(uint64_t owner, const std::set<android::String16>& registered) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& name : registered) {
        auto it = mEntries.find(name);
        // A later registration by someone else replaced it: that one stays.
        if (it != mEntries.end() && it->second.owner == owner) mEntries.erase(it);
    }
}

}  // namespace servicemanager
