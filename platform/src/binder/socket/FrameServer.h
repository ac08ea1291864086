// Host-only: one serving loop that owns every connection of a listening
// socket, and the handler threads that answer complete requests.
//
// The loop (FrameServer.cpp) lets peers in a few per round, cuts what
// arrives into frames (FrameReader.h) and hands each complete one to a
// handler thread (Workers.h). A connection has one request in flight:
// its next frame is taken once the reply to the last is written out (what
// comes meanwhile is read ahead, up to 64 KiB). A reply goes out without
// waiting: the handler thread sends what the socket takes, the loop the rest
// as the client reads; no thread ever waits on a client. So a handler that
// never returns holds up only its own connection, and a client that does not
// read its replies only its own. When no thread can be had, a frame waits
// for the first worker that comes free. A client that hangs up while its
// request waits or is answered is noticed at once: its descriptor and slot
// are freed, and the answer, when it comes, is dropped.
//
// Bounds: at most maxConnections at once, the last ownerReserve of them kept
// for this process's own user; a connection over a bound is closed as soon
// as it is accepted. A frame longer than maxFrame, a frame not complete
// within deadline of its first byte, or without a thread for deadline, a
// reply not read within deadline of being queued, an allocation failure or an
// exception from the handler ends that connection only.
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
    pid_t pid;       // the process that connected (SO_PEERCRED)
    uint64_t since;  // when it was let in: CLOCK_BOOTTIME, in nanoseconds
};

// Answers one request with a reply body; false ends the connection without
// a reply (a malformed request). Runs on a handler thread.
using AnswerHandler = std::function<bool(const FramePeer& peer, const uint8_t* request,
                                         size_t len, std::vector<uint8_t>* reply)>;

struct FrameHandlers {
    AnswerHandler answer;
    // Called on the loop thread once a connection has ended and no handler
    // runs for it any more.
    std::function<void(const FramePeer& peer)> closed;
};

struct FrameLimits {
    size_t maxFrame;
    size_t maxConnections;
    size_t ownerReserve;
    std::chrono::milliseconds deadline;
};

// Limits from the process's descriptor limit: the limit less 32 connections,
// at least 8 and at most 4096, an eighth of them kept for the owner; 5 s to
// complete a frame or read a reply.
FrameLimits defaultFrameLimits(size_t maxFrame);

// Serves listenFd (non-blocking, listening) on a thread of its own, forever.
// False when the loop cannot be set up.
bool startFrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits);

}  // namespace android
