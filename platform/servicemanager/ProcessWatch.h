// The end of a registering process, seen from the process itself: a
// registration is forgotten when its process ends, even while a child it
// forked (without exec) still holds the descriptors it registered with.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace servicemanager {

class ProcessWatch {
public:
    // gone(owner) runs on the watch's own thread once the process watched
    // for owner has ended.
    explicit ProcessWatch(std::function<void(uint64_t owner)> gone);

    // Watches process pid for owner (once per owner; later calls keep the
    // first). pid must have started by startedBy (CLOCK_BOOTTIME, in
    // nanoseconds): one started later has the pid of a peer that ended.
    // False when that process has already ended; true also when it cannot
    // be watched at all (no pidfd: only the transport's own end counts then).
    bool watch(uint64_t owner, pid_t pid, uint64_t startedBy);
    // Stops watching for owner (its registrations went another way).
    void forget(uint64_t owner);

    // Now, as startedBy counts.
    static uint64_t now();

private:
    struct Watched {
        int pidfd;
        uint64_t serial;  // what its epoll events carry
    };

    void run();
    // Ends the watch of serial and gives its owner; false when it was
    // forgotten meanwhile.
    bool forgetWatch(uint64_t serial, uint64_t* owner);

    const std::function<void(uint64_t)> mGone;
    int mEpoll = -1;
    std::mutex mMutex;
    uint64_t mNextSerial = 1;
    std::map<uint64_t, Watched> mWatched;  // by owner
    std::map<uint64_t, uint64_t> mOwners;  // by serial
};

}  // namespace servicemanager
