// Host-only: the framing that carries every message between processes.
//
// Protocol (all integers little-endian):
//
// Every message is a frame: a uint32 body length, then the body. A receiver
// refuses a frame longer than its limit (kMaxRequest for anything a server
// reads, kMaxReply for a reply a client reads) and ends the connection on it,
// as it does on a short or malformed body.
//
// Service manager (socket at the manager path, see SocketPath.h). A request
// body is a parcel that starts with an int32 op; the reply is a parcel that
// starts with an int32 status:
//   CHECK  name:String16                 -> status, found:int32,
//                                           [endpoint:String16, handle:int32]
//   LIST                                 -> status, count:int32, count names
//   ADD    name, endpoint:String16,      -> status (PERMISSION_DENIED unless
//          handle:int32                     the peer is the manager's uid or root)
// Names registered with ADD live as long as the connection that sent it.
//
// Binder objects (socket at the serving process's endpoint, an abstract Unix
// socket name). A transaction body is uint32 handle, uint32 code,
// uint32 flags, then the data parcel's bytes; the reply body is int32 status,
// then the reply parcel's bytes. Requests on one connection are answered in
// order, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace wire {

constexpr size_t kMaxRequest = size_t(1) << 20;
constexpr size_t kMaxReply = size_t(64) << 20;

enum ManagerOp : int32_t {
    kOpCheck = 1,
    kOpList = 2,
    kOpAdd = 3,
};

// Sends one frame; false when the connection is broken. Never raises SIGPIPE.
bool sendFrame(int fd, const void* body, size_t len);
// Receives one frame of at most maxLen bytes; false on end of stream, a
// broken connection, or a length over the limit.
bool recvFrame(int fd, size_t maxLen, std::vector<uint8_t>* body);
// The same for the one reply to a request just sent: a server sends nothing
// else on the connection, so the length and a small body come in one call.
// Bytes beyond the frame are a broken peer: false.
bool recvReply(int fd, size_t maxLen, std::vector<uint8_t>* body);

// A connected stream socket to a Unix address (a leading '\0' names the
// abstract namespace), or -1 with errno set.
int connectUnix(const std::string& address);
// A bound, listening socket, or -1 with errno set.
int listenUnix(const std::string& address, int backlog);

}  // namespace wire
}  // namespace android
