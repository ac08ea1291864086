// Host-only: serving a listening socket, a thread per connection.
//
// The listening thread closes a peer that is neither of this process's user
// nor root before anything is read: a stranger costs no thread. Each admitted
// connection gets a thread of its own (a small stack) that reads a frame, has
// it answered, sends the reply and reads the next, so a handler that never
// returns, or a client that never reads, holds up only its own connection.
// The bounds are in FrameServer.cpp; passing one ends that connection only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace android {

struct FramePeer {
    uint64_t id;  // unique for the life of the process
    uid_t uid;
    pid_t pid;       // the process that connected (SO_PEERCRED)
    uint64_t since;  // when it was let in, as bootNanos counts
};

// Now on CLOCK_BOOTTIME, in nanoseconds.
uint64_t bootNanos();

// A reply's body: bytes of its own, then the shared ones when set (a listing
// sent to every reader until it changes is held once, however many wait).
struct FrameReply {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> shared;
};

struct FrameHandlers {
    // Answers one request on the connection's thread; false ends the
    // connection without a reply (a malformed request).
    std::function<bool(const FramePeer& peer, const uint8_t* request, size_t len,
                       FrameReply* reply)>
        answer;
    // Once the connection has ended and its handler has returned.
    std::function<void(const FramePeer& peer)> closed;
};

// Serves listenFd (non-blocking, listening) forever. With shedIdle, a
// connection kept idle for later calls gives its place to a new one when
// there is no room. False when the threads cannot be started.
bool startFrameServer(int listenFd, FrameHandlers handlers, bool shedIdle);

}  // namespace android
