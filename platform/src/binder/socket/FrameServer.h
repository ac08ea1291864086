// Host-only: serving a listening socket, a thread per connection.
//
// A listening thread judges each peer as it accepts it: another user's, or
// one over a bound, is closed before anything is read and costs no thread.
// Each admitted connection gets a thread of its own (a small stack) that
// reads a frame, has it answered, sends the reply and reads the next, so a
// handler that never returns holds up only its own connection, and a client
// that does not read its replies only its own. A client that hangs up while
// its request is answered is noticed at once: its descriptor and place are
// freed, and the answer, when it comes, is dropped.
//
// Bounds: at most maxConnections at once, the last ownerReserve of them kept
// for this process's own user; with shedIdle, a connection let in beyond them
// takes the place of the one idle the longest. A frame longer than maxFrame, a frame not
// complete within deadline of its first byte, a frame that would take the
// frames being read past frameBytes together, a send of the reply that makes
// no progress for deadline, an allocation failure or an exception from the
// handler ends that connection only.
#pragma once

#include <sys/types.h>

#include <chrono>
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
    uint64_t since;  // when it was let in: CLOCK_BOOTTIME, in nanoseconds
};

// A reply's body: bytes of its own, then the shared ones when set (a listing
// sent to every reader until it changes is held once, however many wait).
struct FrameReply {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> shared;
};

// Answers one request with a reply body; false ends the connection without
// a reply (a malformed request). Runs on the connection's thread.
using AnswerHandler = std::function<bool(const FramePeer& peer, const uint8_t* request,
                                         size_t len, FrameReply* reply)>;

struct FrameHandlers {
    AnswerHandler answer;
    // Called on the connection's thread once it has ended and no handler
    // runs for it any more.
    std::function<void(const FramePeer& peer)> closed;
};

struct FrameLimits {
    size_t maxFrame;
    size_t maxConnections;
    size_t ownerReserve;
    std::chrono::milliseconds deadline;
    size_t frameBytes;  // what the frames being read may hold together
    // With no room, the connection idle the longest (no frame begun) is shut
    // down for a new one: for clients that keep a connection for later calls.
    bool shedIdle = false;
};

// Limits from the process's descriptor limit: the limit less 32 connections,
// at least 8 and at most 4096, an eighth of them kept for the owner; 5 s to
// complete a frame, and for each send of a reply to make progress; 32 MiB
// for the frames being read.
FrameLimits defaultFrameLimits(size_t maxFrame);

// Serves listenFd (non-blocking, listening) on threads of its own, forever.
// False when they cannot be started.
bool startFrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits);

}  // namespace android
