// Frames over Unix stream sockets, and the socket calls behind them.
#include "Wire.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace android {
namespace wire {

namespace {

bool sendAll(int fd, const uint8_t* p, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal that
        // would end the process.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool recvAll(int fd, uint8_t* p, size_t len) {
    while (len > 0) {
        ssize_t n = ::recv(fd, p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Since len is above zero here, 0 means the peer closed its end; without this check the
        // loop would spin forever.
        if (n == 0) return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool fillAddress(const std::string& address, sockaddr_un* sun, socklen_t* len) {
    // The zeroing also supplies a path's terminating NUL, because the copy below takes only the
    // address's own bytes.
    memset(sun, 0, sizeof *sun);
    sun->sun_family = AF_UNIX;
    // The length counts the NUL for a path only: a 6-byte path adds 7 to the offset of sun_path, a
    // 6-byte abstract name adds 6. One byte too many would name a different abstract socket.
    const bool abstract = !address.empty() && address[0] == '\0';
    // A path needs room for its NUL; an abstract name is counted exactly.
    if (address.empty() || address.size() + (abstract ? 0 : 1) > sizeof sun->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(sun->sun_path, address.data(), address.size());
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
    return true;
}

}  // namespace

bool sendFrame(int fd, const void* body, size_t len) {
    if (len > UINT32_MAX) return false;
    uint8_t header[4];
    // Lowest byte first: a length of 300 (0x12C) goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(uint32_t(len) >> (8 * i));
    // Small frames go in one send, so a request costs one write on the wire.
    if (len <= 4096) {
        uint8_t buf[4 + 4096];
        memcpy(buf, header, 4);
        if (len) memcpy(buf + 4, body, len);
        return sendAll(fd, buf, 4 + len);
    }
    return sendAll(fd, header, 4) && sendAll(fd, static_cast<const uint8_t*>(body), len);
}

bool recvFrame(int fd, size_t maxLen, std::vector<uint8_t>* body) {
    uint8_t header[4];
    if (!recvAll(fd, header, 4)) return false;
    const uint32_t len = uint32_t(header[0]) | (uint32_t(header[1]) << 8) |
                         (uint32_t(header[2]) << 16) | (uint32_t(header[3]) << 24);
    // Checked before the resize, so a peer's length cannot force an allocation above maxLen. The
    // body stays unread, which leaves the stream unusable for further frames.
    if (len > maxLen) return false;
    body->resize(len);
    return recvAll(fd, body->data(), len);
}

bool recvReply(int fd, size_t maxLen, std::vector<uint8_t>* body) {
    constexpr size_t kFirstRead = 4096;
    uint8_t header[4];
    body->resize(kFirstRead);
    iovec iov[2] = {{header, sizeof header}, {body->data(), kFirstRead}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const size_t got = size_t(n);
    // A stream may deliver even the header in pieces; then no body byte has arrived yet and
    // bodyGot below is 0.
    if (got < sizeof header && !recvAll(fd, header + got, sizeof header - got)) return false;
    const uint32_t len = uint32_t(header[0]) | (uint32_t(header[1]) << 8) |
                         (uint32_t(header[2]) << 16) | (uint32_t(header[3]) << 24);
    const size_t bodyGot = got > sizeof header ? got - sizeof header : 0;
    if (len > maxLen || bodyGot > len) return false;
    // Resizing keeps the bytes already read. With len 10000 and a full first read of 4100, bodyGot
    // is 4096 and the last 5904 bytes follow; with len 20 and got 24, nothing is left to read.
    body->resize(len);
    return recvAll(fd, body->data() + bodyGot, len - bodyGot);
}

int connectUnix(const std::string& address) {
    sockaddr_un sun;
    socklen_t len;
    if (!fillAddress(address, &sun, &len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sun), len);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // close may overwrite errno, and callers are promised the reason connect failed.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int listenUnix(const std::string& address, int backlog) {
    sockaddr_un sun;
    socklen_t len;
    if (!fillAddress(address, &sun, &len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sun), len) < 0 || ::listen(fd, backlog) < 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace wire
}  // namespace android
