// The table of registered names, shared by every client connection.
//
// Bounded so that a listing always fits in one reply a client accepts: a name
// has at most wire::kMaxNameUnits UTF-16 units, and there are at most
// wire::kMaxServices names.
#pragma once

#include <utils/Errors.h>
#include <utils/String16.h>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace servicemanager {

struct Entry {
    std::string endpoint;  // the serving process's socket address
    uint32_t handle = 0;
    uid_t uid = 0;         // the user of the process that registered it
    uint64_t owner = 0;    // the connection that registered it
};

class Registry {
public:
    // Adds or replaces name, owned by entry.owner: BAD_VALUE for a name over
    // the length limit, NO_MEMORY for a new name when the table is full.
    android::status_t add(const android::String16& name, Entry entry);
    bool find(const android::String16& name, Entry* entry) const;
    // In ascending order of UTF-16 code units.
    std::vector<android::String16> names() const;
    // Forgets every name that owner registered and still owns.
    void forgetOwner(uint64_t owner);

private:
    mutable std::mutex mMutex;
    std::map<android::String16, Entry> mEntries;
    std::map<uint64_t, std::set<android::String16>> mByOwner;
};

}  // namespace servicemanager
