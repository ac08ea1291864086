// The end of a registering process, seen from the process itself: a
// registration is forgotten when its process ends, even while a child it
// forked (without exec) still holds the descriptors it registered with.
#pragma once

#include "Registry.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace servicemanager {

class ProcessWatch {
public:
    // gone(owner) runs on the watch's own thread once the process watched
    // for owner has ended.
    explicit ProcessWatch(std::function<void(Owner owner)> gone);

    // Watches process pid for owner (once per owner: later calls keep the
    // first), with one pidfd per process whatever its owners. pid must have
    // started by startedBy (android::bootNanos): one started later has the
    // pid of a peer that ended. False when that process has ended; true also
    // when it cannot be watched (no pidfd, no descriptor left: only the
    // transport's own end counts then).
    bool watch(Owner owner, pid_t pid, uint64_t startedBy);
    // Stops watching for owner (its registrations went another way).
    void forget(Owner owner);

private:
    // A process: its pid and its start time, which together name it.
    using Process = std::pair<pid_t, uint64_t>;
    struct Watched {
        Process process;
        std::set<Owner> owners;
    };

    void run();
    // Ends the watch of pidfd and gives its owners; empty when it was
    // forgotten meanwhile.
    std::set<Owner> endWatch(int pidfd);

    const std::function<void(Owner)> mGone;
    int mEpoll = -1;
    std::mutex mMutex;
    std::map<int, Watched> mWatched;  // by pidfd, which its epoll events carry
    std::map<Owner, int> mOwners;     // the pidfd that watches for each owner
};

}  // namespace servicemanager
