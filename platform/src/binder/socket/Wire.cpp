// Frames over Unix stream sockets, and the socket calls behind them.
#include "Wire.h"

#include "Le32.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace android {
namespace wire {

namespace {

// Sends what the iovecs hold on a blocking socket, resuming after partial
// writes. With waitMs, a send that finds no room waits that long for some.
bool sendAllVec(int fd, iovec* iov, int count, int waitMs) {
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = size_t(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | (waitMs > 0 ? MSG_DONTWAIT : 0));
        if (n < 0 && waitMs > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, waitMs);
            if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        size_t left = size_t(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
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
        if (n == 0) {
            errno = ECONNRESET;  // the peer ended mid-frame
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool fillAddress(const std::string& address, sockaddr_un* sun, socklen_t* len) {
    memset(sun, 0, sizeof *sun);
    sun->sun_family = AF_UNIX;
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

// SO_SNDTIMEO or SO_RCVTIMEO; 0 for none.
bool setTimeout(int fd, int option, int ms) {
    const timeval wait{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, option, &wait, sizeof wait) == 0;
}

int closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

}  // namespace

bool sendFrame(int fd, const void* body, size_t len, const void* more, size_t moreLen, int waitMs) {
    if (len + moreLen > UINT32_MAX) return false;
    uint8_t header[kHeaderSize];
    storeLe32(header, uint32_t(len + moreLen));
    iovec iov[3] = {{header, sizeof header}, {const_cast<void*>(body), len},
                    {const_cast<void*>(more), moreLen}};
    return sendAllVec(fd, iov, 3, waitMs);
}

bool recvFrame(int fd, size_t maxLen, std::vector<uint8_t>* body) {
    uint8_t header[kHeaderSize];
    if (!recvAll(fd, header, sizeof header)) return false;
    const uint32_t len = loadLe32(header);
    if (len > maxLen) return false;
    body->resize(len);
    return recvAll(fd, body->data(), len);
}

bool recvReply(int fd, size_t maxLen, std::vector<uint8_t>* body) {
    constexpr size_t kFirstRead = 4096;
    uint8_t header[kHeaderSize];
    // The first read lands on the stack: sizing the body for it would clear
    // 4 KiB for every reply, most of which are a few dozen bytes.
    uint8_t first[kFirstRead];
    iovec iov[2] = {{header, sizeof header}, {first, kFirstRead}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) errno = ECONNRESET;
    if (n <= 0) return false;
    const size_t got = size_t(n);
    if (got < sizeof header && !recvAll(fd, header + got, sizeof header - got)) return false;
    const uint32_t len = loadLe32(header);
    const size_t bodyGot = got > sizeof header ? got - sizeof header : 0;
    if (len > maxLen || bodyGot > len) {
        errno = EMSGSIZE;
        return false;
    }
    body->assign(first, first + bodyGot);
    body->resize(len);
    return recvAll(fd, body->data() + bodyGot, len - bodyGot);
}

int connectUnix(const std::string& address) {
    sockaddr_un sun;
    socklen_t len;
    if (!fillAddress(address, &sun, &len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A connect to a full queue waits in the kernel, in line with every
    // other (so a flood of connects does not win every free place), as long
    // as the send timeout allows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    if (!setTimeout(fd, SO_SNDTIMEO, kConnectWaitMs)) return closeKeepingErrno(fd);
    while (::connect(fd, reinterpret_cast<sockaddr*>(&sun), len) != 0) {
        if (errno == EAGAIN) errno = ETIMEDOUT;  // the wait ran out
        if (errno != EINTR || std::chrono::steady_clock::now() >= end) return closeKeepingErrno(fd);
    }
    // The limit was for the connect: the caller chooses what follows.
    if (!setTimeout(fd, SO_SNDTIMEO, 0)) return closeKeepingErrno(fd);
    return fd;
}

bool limitWaits(int fd, int ms) {
    return setTimeout(fd, SO_SNDTIMEO, ms) && setTimeout(fd, SO_RCVTIMEO, ms);
}

int listenUnix(const std::string& address, int backlog, mode_t createMask) {
    sockaddr_un sun;
    socklen_t len;
    if (!fillAddress(address, &sun, &len)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The socket file gets its mode as bind creates it: nothing is changed by
    // path afterwards, where a swapped-in link could redirect it.
    const mode_t previous = ::umask(createMask);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sun), len);
    ::umask(previous);
    if (bound < 0 || ::listen(fd, backlog) < 0) return closeKeepingErrno(fd);
    return fd;
}

bool peerUid(int fd, uid_t* uid, pid_t* pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 || len != sizeof cred) {
        return false;
    }
    *uid = cred.uid;
    if (pid != nullptr) *pid = cred.pid;
    return true;
}

void writeBytes(Parcel* parcel, const std::string& bytes) {
    parcel->writeInt32(int32_t(bytes.size()));
    parcel->write(bytes.data(), bytes.size());
}

bool readBytes(const Parcel& parcel, std::string* bytes) {
    int32_t count = 0;
    if (parcel.readInt32(&count) != OK) return false;
    const size_t start = parcel.dataPosition();
    const size_t left = parcel.dataSize() - start;
    const size_t paddedCount = (size_t(uint32_t(count)) + 3) & ~size_t(3);
    if (count < 0 || paddedCount > left) {
        parcel.setDataPosition(start - 4);
        return false;
    }
    bytes->assign(reinterpret_cast<const char*>(parcel.data() + start), size_t(count));
    parcel.setDataPosition(start + paddedCount);
    return true;
}

}  // namespace wire
}  // namespace android
