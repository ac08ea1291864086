// Frames as a client reads its reply, however the peer's writes split it;
// and who is at the other end of a descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "Le32.h"
#include "Transport.h"
#include "Wire.h"

namespace {

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds) if (fd >= 0) close(fd);
    }
    void write(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void closePeer() { close(fds[1]); fds[1] = -1; }
};

std::vector<uint8_t> frame(size_t bodyLength) {
    std::vector<uint8_t> bytes(4);
    android::storeLe32(bytes.data(), uint32_t(bodyLength));
    for (size_t i = 0; i < bodyLength; ++i) bytes.push_back(uint8_t(i * 7));
    return bytes;
}

std::vector<uint8_t> bodyOf(const std::vector<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

TEST(WireReply, ReadsWholeFramesOfAnySize) {
    for (size_t length : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097),
                          size_t(100000)}) {
        SocketPair pair;
        const std::vector<uint8_t> bytes = frame(length);
        // A large frame outgrows the socket buffer: write it from a thread of its own.
        std::thread writer([&] { pair.write(bytes); });
        std::vector<uint8_t> body;
        EXPECT_TRUE(android::wire::recvReply(pair.fds[0], android::wire::kMaxReply, &body))
            << length;
        writer.join();
        EXPECT_EQ(body, bodyOf(bytes)) << length;
    }
}

TEST(WireReply, ReadsAFrameThatArrivesInPieces) {
    SocketPair pair;
    const std::vector<uint8_t> bytes = frame(10);
    std::thread writer([&] {
        for (uint8_t byte : bytes) {
            pair.write({byte});
            usleep(1000);
        }
    });
    std::vector<uint8_t> body;
    EXPECT_TRUE(android::wire::recvReply(pair.fds[0], android::wire::kMaxReply, &body));
    writer.join();
    EXPECT_EQ(body, bodyOf(bytes));
}

TEST(WireReply, RefusesBrokenReplies) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tooLong = frame(8);
    tooLong[3] = 0x80;  // a length of 2^31 + 8
    std::vector<uint8_t> truncated = frame(8);
    truncated.resize(9);
    std::vector<uint8_t> trailing = frame(8);
    trailing.push_back(0xAA);
    const Case cases[] = {
        {"nothing", {}},
        {"half a length", {0x08, 0x00}},
        {"a length over the limit", tooLong},
        {"a body cut short", truncated},
        {"bytes beyond the frame", trailing},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        pair.write(c.bytes);
        pair.closePeer();
        std::vector<uint8_t> body;
        EXPECT_FALSE(android::wire::recvReply(pair.fds[0], android::wire::kMaxReply, &body))
            << c.what;
    }
}

// A descriptor closed when the object goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// What a connected Unix socket tells, so that the failures below are the
// descriptors' and not peerUid's own.
TEST(WirePeer, ASocketPairsPeerIsThisUser) {
    SocketPair pair;
    uid_t uid = 12345;
    ASSERT_TRUE(android::wire::peerUid(pair.fds[0], &uid));
    EXPECT_EQ(uid, geteuid());
    EXPECT_TRUE(android::mayTalkWith(uid));
}

// A descriptor that is no socket has no peer to tell of: a failure, with
// errno saying why and the uid as it was, never a peer of uid 0 (whom every
// process may talk with).
TEST(WirePeer, NoSocketHasAPeer) {
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const Descriptor reading(pipeFds[0]);
    const Descriptor writing(pipeFds[1]);
    const Descriptor device(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(device.fd, 0);
    const struct {
        const char* what;
        int fd;
        int error;
    } cases[] = {
        {"a pipe", reading.fd, ENOTSOCK},
        {"a device", device.fd, ENOTSOCK},
        {"no descriptor", -1, EBADF},
    };
    for (const auto& c : cases) {
        uid_t uid = 12345;
        errno = 0;
        EXPECT_FALSE(android::wire::peerUid(c.fd, &uid)) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
        EXPECT_EQ(uid, uid_t(12345)) << c.what;
    }
}

}  // namespace
