// Host-only: the framing that carries every message between processes.
//
// Protocol (all integers little-endian):
//
// Every message is a frame: a uint32 body length, then the body. A receiver
// refuses a frame longer than its limit (kMaxRequest for anything a server
// reads, kMaxReply for a reply a client reads) and ends the connection on it,
// as it does on a short or malformed body.
//
// Service manager (socket at the manager path, see SocketPath.h): requests
// and answers as ManagerProtocol.h gives them. Names registered with ADD
// live as long as the connection that sent it.
//
// Binder objects (socket at the serving process's endpoint, an abstract Unix
// socket name). A transaction body is uint32 handle, uint32 code,
// uint32 flags, then the data parcel's bytes; the reply body is int32 status,
// then the reply parcel's bytes. Requests on one connection are answered in
// order, one at a time.
#pragma once

#include <binder/Parcel.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace wire {

constexpr size_t kMaxRequest = size_t(1) << 20;
constexpr size_t kMaxReply = size_t(64) << 20;
constexpr size_t kHeaderSize = 4;
// A transaction body's handle, code and flags.
constexpr size_t kTransactionHeader = 12;

// An endpoint is a Unix socket address.
constexpr size_t kMaxEndpoint = 107;

// Sends one frame, body then more, on a blocking socket; false when the
// connection is broken, or (with waitMs) when a send finds no room for that
// long. Never raises SIGPIPE.
bool sendFrame(int fd, const void* body, size_t len, const void* more = nullptr,
               size_t moreLen = 0, int waitMs = 0);
// Receives one frame of at most maxLen bytes; false on end of stream, a
// broken connection, or a length over the limit.
bool recvFrame(int fd, size_t maxLen, std::vector<uint8_t>* body);
// The same for the one reply to a request just sent: a server sends nothing
// else on the connection, so the length and a small body come in one call.
// Bytes beyond the frame are a broken peer: false. errno tells the failures
// apart: EMSGSIZE for a length over the limit or bytes beyond the frame,
// ECONNRESET when the peer ended, else the socket's error.
bool recvReply(int fd, size_t maxLen, std::vector<uint8_t>* body);

// A connected blocking stream socket to a Unix address (a leading '\0' names
// the abstract namespace), or -1 with errno set: ENAMETOOLONG for an address
// over the limit, ETIMEDOUT when the listener's queue stayed full for
// kConnectWaitMs.
constexpr int kConnectWaitMs = 2000;
int connectUnix(const std::string& address);
// Gives each send and each receive on fd at most ms to make progress (0: no
// limit); a call past it fails with EAGAIN.
bool limitWaits(int fd, int ms);
// A bound, listening, non-blocking socket, or -1 with errno set. A path
// socket gets mode 0666 less the bits in createMask.
int listenUnix(const std::string& address, int backlog, mode_t createMask = 0177);
// A connection accepted waits behind every one queued before it, so a short
// queue keeps that wait short under a flood of connects; connects beyond it
// wait in the kernel, in order (connectUnix).
constexpr int kListenBacklog = 16;

// The effective user of the process at the other end of a connection, and
// (when pid is given) that process, as it was when it connected.
bool peerUid(int fd, uid_t* uid, pid_t* pid = nullptr);

// A buffer that grew for a large message is given back once done with.
inline void trimBuffer(std::vector<uint8_t>* bytes) {
    constexpr size_t kKeptCapacity = 64 * 1024;
    if (bytes->capacity() > kKeptCapacity) std::vector<uint8_t>().swap(*bytes);
}

// A byte string in a parcel: an int32 count, the bytes, padding.
void writeBytes(Parcel* parcel, const std::string& bytes);
// False, the position unchanged, when it does not fit in what is left.
bool readBytes(const Parcel& parcel, std::string* bytes);

}  // namespace wire
}  // namespace android
