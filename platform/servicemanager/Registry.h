// The table of registered names, shared by every client connection.
#pragma once

#include <utils/String16.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace servicemanager {

struct Entry {
    std::string endpoint;
    uint32_t handle = 0;
    uint64_t owner = 0;  // the connection that registered it
};

class Registry {
public:
    // Adds or replaces name, owned by the connection owner.
    void add(const android::String16& name, Entry entry);
    bool find(const android::String16& name, Entry* entry) const;
    // In ascending order of UTF-16 code units.
    std::vector<android::String16> names() const;
    // Forgets every name that owner registered and still owns.
    void forgetOwner(uint64_t owner, const std::set<android::String16>& registered);

private:
    mutable std::mutex mMutex;
    std::map<android::String16, Entry> mEntries;
};

}  // namespace servicemanager
