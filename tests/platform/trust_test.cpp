// Who may talk, end to end: another user's process (uid 65534) against a
// real servicemanager and fixture-service of this user, and the socket path's
// claim and release. Acting as another user needs root; those tests skip
// otherwise.
#include "SocketProxy.h"
#include "Le32.h"
#include "Wire.h"
#include "child_process.h"
#include "daemon.h"
#include "other_user.h"
#include "temp_dir.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace android;
using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::Daemon;
using testcommon::TempDir;

namespace {

using testcommon::becomeOtherUser;

// Runs fn in a forked child as the other user; its result is the child's exit
// status (126 when the drop failed, -1 when it did not end within 20 s).
int asOtherUser(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(becomeOtherUser() ? fn() : 126);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a peer sent back, read until its first bytes or its end, for at most
// 10 s: the bytes, and whether the connection ended.
struct Heard {
    std::string bytes;
    bool ended = false;
};

Heard hear(int fd) {
    Heard heard;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            heard.bytes.append(buf, size_t(n));
            break;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            heard.ended = true;
            break;
        }
    }
    return heard;
}

int rawConnect(const std::string& address) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    memcpy(sun.sun_path, address.data(), address.size());
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + address.size() +
                                    (address[0] == '\0' ? 0 : 1));
    if (connect(fd, reinterpret_cast<sockaddr*>(&sun), len) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint8_t> framed(const Parcel& p) {
    std::vector<uint8_t> out(4 + p.dataSize());
    storeLe32(out.data(), uint32_t(p.dataSize()));
    if (p.dataSize()) memcpy(out.data() + 4, p.data(), p.dataSize());
    return out;
}

// The outcomes an intruder's probe can have, as its exit status.
enum Probe { kNoReply = 0, kGotReply = 1, kNoConnection = 2 };

// Connects as the caller is, sends request, and tells what came back.
int probe(const std::string& address, const std::vector<uint8_t>& request) {
    int fd = rawConnect(address);
    if (fd < 0) return kNoConnection;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    Heard heard = hear(fd);
    close(fd);
    return heard.bytes.empty() && heard.ended ? kNoReply : kGotReply;
}

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mSocket = mDir.path() + "/sm.sock";
        setenv("SERVICEMANAGER_SOCKET", mSocket.c_str(), 1);
        ASSERT_TRUE(mManager.start({"servicemanager"}, mSocket)) << mManager.error();
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
        ASSERT_TRUE(mFixture.start({"fixture-service", "echo", "alpha", "x.IAlpha"}, mSocket))
            << mFixture.error();
    }

    String16 descriptorOf(const char* name) {
        sp<IBinder> b = mSm->checkService(String16(name));
        if (b == nullptr) return String16();
        Parcel data;
        Parcel reply;
        if (b->transact(IBinder::INTERFACE_TRANSACTION, data, &reply) != OK) return String16();
        return reply.readString16();
    }

    std::string endpointOf(const char* name) {
        sp<IBinder> b = mSm->checkService(String16(name));
        return b == nullptr ? std::string() : static_cast<SocketProxy*>(b.get())->endpoint();
    }

    // Other users may reach the socket; who is served is up to the manager.
    TempDir mDir{testcommon::Reach::kOtherUsers};
    std::string mSocket;
    Daemon mManager;
    Daemon mFixture;
    sp<IServiceManager> mSm;
};

TEST_F(Trust, AnotherUserGetsNoReplyFromAnyEndpoint) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string endpoint = endpointOf("alpha");
    ASSERT_FALSE(endpoint.empty());

    Parcel list;
    list.writeInt32(wire::kOpList);
    Parcel query;  // handle 0, the descriptor query, flags 0
    query.writeInt32(0);
    query.writeInt32(int32_t(IBinder::INTERFACE_TRANSACTION));
    query.writeInt32(0);
    const struct {
        const char* what;
        std::string address;
        std::vector<uint8_t> request;
    } cases[] = {
        {"the manager", mSocket, framed(list)},
        {"a serving process", endpoint, framed(query)},
    };
    for (const auto& c : cases) {
        // The same probe as this user is answered, so the probe itself is sound.
        EXPECT_EQ(probe(c.address, c.request), kGotReply) << c.what;
        EXPECT_EQ(asOtherUser([&] { return probe(c.address, c.request); }), kNoReply) << c.what;
    }
    // The owner's clients are served as before.
    EXPECT_EQ(descriptorOf("alpha"), String16("x.IAlpha"));
}

// A server that ended leaves its endpoint name free for anyone to bind: a
// handle to it stays dead, and a handle expecting another user never talks
// to the squatter.
TEST_F(Trust, AnImpostorAtAnEndedServersEndpointIsNeverReached) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    sp<IBinder> victim = mSm->checkService(String16("alpha"));
    ASSERT_NE(victim, nullptr);
    const std::string endpoint = static_cast<SocketProxy*>(victim.get())->endpoint();
    Parcel data;
    Parcel reply;
    ASSERT_EQ(victim->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), OK);
    mFixture.kill();

    // The impostor answers every request with a descriptor of its own and
    // reports on a pipe how many requests reached it.
    int ready[2];
    int report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t impostor = fork();
    ASSERT_GE(impostor, 0);
    if (impostor == 0) {
        close(ready[0]);
        close(report[0]);
        if (!becomeOtherUser()) _exit(126);
        int listenFd = -1;
        for (int i = 0; i < 1000 && listenFd < 0; ++i) {  // until the old name is free
            listenFd = wire::listenUnix(endpoint, 8);
            if (listenFd < 0) usleep(10000);
        }
        if (listenFd < 0) _exit(125);
        fcntl(listenFd, F_SETFL, 0);
        if (write(ready[1], "r", 1) != 1) _exit(124);
        int requests = 0;
        for (;;) {
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::vector<uint8_t> body;
            while (wire::recvFrame(fd, wire::kMaxRequest, &body)) {
                ++requests;
                if (write(report[1], &requests, sizeof requests) < 0) _exit(123);
                Parcel evil;
                evil.writeInt32(0);
                evil.writeString16(String16("evil.IImpostor"));
                wire::sendFrame(fd, evil.data(), evil.dataSize());
            }
            close(fd);
        }
    }
    close(ready[1]);
    close(report[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    for (int round = 0; round < 3; ++round) {
        Parcel again;
        EXPECT_EQ(victim->transact(IBinder::INTERFACE_TRANSACTION, data, &again), DEAD_OBJECT)
            << round;
    }
    // A fresh handle that expects root (or this user) at that name: refused
    // on the peer's user before a byte is sent.
    sp<IBinder> fresh(new SocketProxy(endpoint, 0, geteuid()));
    Parcel freshReply;
    EXPECT_EQ(fresh->transact(IBinder::INTERFACE_TRANSACTION, data, &freshReply), DEAD_OBJECT);

    kill(impostor, SIGKILL);
    waitpid(impostor, nullptr, 0);
    int requests = 0;
    EXPECT_EQ(read(report[0], &requests, sizeof requests), 0) << requests << " requests reached it";
    close(ready[0]);
    close(report[0]);
}

// Someone else listening first at a manager path in a folder everybody may
// write: this user's programs do not take it for their manager.
TEST(TrustManagerPath, AnotherUsersListenerIsNoManager) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir(testcommon::Reach::kOtherUsers);
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.path() + "/sm.sock";
    setenv("SERVICEMANAGER_SOCKET", path.c_str(), 1);

    // The impostor lists one name of its own and accepts every registration.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t impostor = fork();
    ASSERT_GE(impostor, 0);
    if (impostor == 0) {
        close(ready[0]);
        if (!becomeOtherUser()) _exit(126);
        int listenFd = wire::listenUnix(path, 8, 0);
        if (listenFd < 0) _exit(125);
        fcntl(listenFd, F_SETFL, 0);
        if (write(ready[1], "r", 1) != 1) _exit(124);
        for (;;) {
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::vector<uint8_t> body;
            while (wire::recvFrame(fd, wire::kMaxRequest, &body)) {
                Parcel answer;
                answer.writeInt32(0);
                answer.writeInt32(1);
                answer.writeString16(String16("impostor.name"));
                wire::sendFrame(fd, answer.data(), answer.dataSize());
            }
            close(fd);
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    EXPECT_EQ(defaultServiceManager(), nullptr);

    ChildProcess fixture;
    ASSERT_TRUE(fixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                              {"", {}, nullptr, testcommon::ErrorStream::kPipe}));
    fixture.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    int status = fixture.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fixture.output(), "");  // never "ready"
    EXPECT_NE(fixture.errors().find("no service manager"), std::string::npos) << fixture.errors();

    ChildProcess tool;
    ASSERT_TRUE(tool.start({"service", "list"},
                           {binPath("service"), {}, nullptr, testcommon::ErrorStream::kPipe}));
    tool.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    status = tool.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 20);
    EXPECT_EQ(tool.output().find("impostor"), std::string::npos) << tool.output();

    kill(impostor, SIGKILL);
    waitpid(impostor, nullptr, 0);
}

}  // namespace
