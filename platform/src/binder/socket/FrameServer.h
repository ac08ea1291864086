// Host-only: one serving loop that owns every connection of a listening
// socket, and the handler threads that answer complete requests.
//
// The loop accepts, checks the peer's user before reading anything (only
// this process's own user and root are served; any other peer is closed at
// once), reads what arrives into a buffer that grows with the bytes, and
// hands each complete frame to a handler thread. While a request is being
// answered its connection is not read, so one connection has one request in
// flight; bytes beyond a frame wait in the buffer for the next one. A handler
// that never returns holds up only its own connection.
//
// Bounds: at most maxConnections at once, of which a user other than this
// process's own may hold at most maxConnections - ownerReserve and at most
// maxPerOtherUser; a connection over a bound is closed as soon as it is
// accepted, so that its client sees the end at once instead of waiting in
// the queue. A frame longer than maxFrame, a frame not complete within
// frameDeadline of its first byte, an allocation failure or an exception
// from the handler ends that connection only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace android {

struct FramePeer {
    uint64_t id;  // unique for the life of the process
    uid_t uid;
};

struct FrameHandlers {
    // Answers one request with a reply body; false ends the connection
    // without a reply (a malformed request).
    std::function<bool(const FramePeer& peer, const uint8_t* request, size_t len,
                       std::vector<uint8_t>* reply)>
        answer;
    // Called on the loop thread once a connection has ended.
    std::function<void(const FramePeer& peer)> closed;
};

struct FrameLimits {
    size_t maxFrame;
    size_t maxConnections;
    size_t ownerReserve;
    size_t maxPerOtherUser;
    std::chrono::milliseconds frameDeadline;
};

// Limits from the process's descriptor limit: all connections fit in it
// with room to spare, at most 4096; an eighth kept for the owner, half the
// rest for any one other user; 5 s to complete a frame.
FrameLimits defaultFrameLimits(size_t maxFrame);

// Serves listenFd (non-blocking, listening) on a thread of its own, forever.
// False when the loop cannot be set up.
bool startFrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits);

}  // namespace android
