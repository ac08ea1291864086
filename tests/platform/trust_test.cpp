// Who may talk, end to end: another user's process (uid 65534) against a
// real servicemanager and fixture-service of this user, and the socket path's
// claim and release. Acting as another user needs root; those tests skip
// otherwise.
#include "SocketPath.h"
#include "SocketProxy.h"
#include "Le32.h"
#include "ManagerProtocol.h"
#include "Wire.h"
#include "child_process.h"
#include "daemon.h"
#include "descriptor_query.h"
#include "other_user.h"
#include "temp_dir.h"
#include "tool_run.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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
// the harness's deadline: the bytes, and whether the connection ended.
struct Heard {
    std::string bytes;
    bool ended = false;
};

Heard hear(int fd) {
    Heard heard;
    const auto end = testcommon::Clock::now() + testcommon::kDeadline;
    char buf[4096];
    while (testcommon::Clock::now() < end) {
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
        ASSERT_TRUE(mManager.start()) << mManager.error();
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
        ASSERT_TRUE(mFixture.start({"fixture-service", "echo", "alpha", "x.IAlpha"},
                                   mManager.socketPath()))
            << mFixture.error();
    }

    String16 descriptorOf(const char* name) { return queryDescriptor(mSm, name); }

    std::string endpointOf(const char* name) {
        sp<IBinder> b = mSm->checkService(String16(name));
        return b == nullptr ? std::string() : static_cast<SocketProxy*>(b.get())->endpoint();
    }

    // Other users may reach the socket; who is served is up to the manager.
    testcommon::PrivateManager mManager{testcommon::Reach::kOtherUsers};
    Daemon mFixture;
    sp<IServiceManager> mSm;
};

TEST_F(Trust, AnotherUserGetsNoReplyFromAnyEndpoint) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string endpoint = endpointOf("alpha");
    ASSERT_FALSE(endpoint.empty());

    Parcel list;
    list.writeInt32(android::manager::kList);
    Parcel query;  // handle 0, the descriptor query, flags 0
    query.writeInt32(0);
    query.writeInt32(int32_t(IBinder::INTERFACE_TRANSACTION));
    query.writeInt32(0);
    const struct {
        const char* what;
        std::string address;
        std::vector<uint8_t> request;
    } cases[] = {
        {"the manager", mManager.socketPath(), framed(list)},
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


// The default folder under /tmp, taken by another user or unfit, and the
// folder beneath the home that the manager and its clients take instead.
// They act as a user of their own, a uid with no account (one per test
// process, so that no real user's folder is touched and runs side by side
// do not meet), which needs root.

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

class DefaultSocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        ASSERT_FALSE(mDir.path().empty());
        mShared = "/tmp/servicemanager-" + std::to_string(mUser);
        removeTree(mShared);  // a leftover of a run that was killed
        mHome = mDir.path() + "/home";
        ASSERT_EQ(mkdir(mHome.c_str(), 0700), 0);
        ASSERT_EQ(chown(mHome.c_str(), mUser, mUser), 0);
        mCache = mHome + "/.cache";
        mFallback = mCache + "/servicemanager-" + std::to_string(mUser);
    }
    void TearDown() override {
        if (!mShared.empty()) removeTree(mShared);
    }

    // A folder at path of owner's, with mode.
    static void makeFolder(const std::string& path, unsigned owner, mode_t mode) {
        ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // whatever the umask
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    }

    struct Answer {
        bool ok = false;
        std::string path;
        std::string why;
        std::string passedOver;
    };

    // serviceManagerSocketPath as the test's user, in a child, with HOME at
    // the test's home and the other variables as given (null: unset).
    Answer pathAs(bool create, const char* socketVar, const char* runtimeVar) const {
        Answer a;
        int p[2];
        if (pipe(p) != 0) return a;
        const pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            const std::pair<const char*, const char*> env[] = {
                {"SERVICEMANAGER_SOCKET", socketVar}, {"XDG_RUNTIME_DIR", runtimeVar},
                {"HOME", mHome.c_str()}};
            for (const auto& e : env) e.second ? setenv(e.first, e.second, 1) : unsetenv(e.first);
            if (!testcommon::becomeUser(mUser)) _exit(126);
            Answer mine;
            mine.ok = serviceManagerSocketPath(create, &mine.path, &mine.why, &mine.passedOver);
            std::string text = std::string(mine.ok ? "1" : "0") + '\0' + mine.path + '\0' +
                               mine.why + '\0' + mine.passedOver;
            const bool written = write(p[1], text.data(), text.size()) == ssize_t(text.size());
            _exit(written ? 0 : 125);
        }
        close(p[1]);
        std::string text;
        char buf[1024];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return a;
        std::vector<std::string> parts(1);
        for (char c : text) {
            if (c == '\0') {
                parts.emplace_back();
            } else {
                parts.back() += c;
            }
        }
        if (parts.size() != 4) return a;
        a.ok = parts[0] == "1";
        a.path = parts[1];
        a.why = parts[2];
        a.passedOver = parts[3];
        return a;
    }

    bool isPrivateFolderOfTheUser(const std::string& path) const {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == mUser &&
               (st.st_mode & 0777) == 0700;
    }

    const unsigned mUser = 0x5a000000u + unsigned(getpid() % 0x100000);
    TempDir mDir{testcommon::Reach::kOtherUsers};  // the user passes through to its home
    std::string mShared;
    std::string mHome;
    std::string mCache;
    std::string mFallback;
};

// How the folder under /tmp is found, and what the rule then gives.
enum class Shared { kMissing, kPrivate, kOthers, kOpen, kLink };
enum class Gives { kExplicit, kRuntime, kShared, kFallback, kNothing };

struct PathCase {
    const char* name;
    Shared shared;
    bool fallbackMade;  // .cache and its folder already made, as by a manager
    bool create;        // asked by the manager (true) or a client
    const char* socketVar;
    const char* runtimeVar;
    Gives gives;
    const char* passedOverOrWhy;  // a part of the reason the /tmp folder was passed over, or of the failure
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }

const PathCase kPathCases[] = {
    {"ExplicitSocketFirst", Shared::kOthers, false, true, "/x/sm.sock", "/run/x", Gives::kExplicit, ""},
    {"RuntimeFolderNext", Shared::kOthers, false, true, nullptr, "/run/x", Gives::kRuntime, ""},
    {"ManagerMakesTheTmpFolder", Shared::kMissing, false, true, nullptr, nullptr, Gives::kShared, ""},
    {"ClientTakesItsOwnTmpFolder", Shared::kPrivate, false, false, "", "", Gives::kShared, ""},
    {"ManagerPassesOverATakenFolder", Shared::kOthers, false, true, nullptr, nullptr, Gives::kFallback,
     "not a private folder of this user"},
    {"ClientPassesOverATakenFolder", Shared::kOthers, true, false, nullptr, nullptr, Gives::kFallback,
     "not a private folder of this user"},
    {"AnOpenFolderOfOursIsPassedOver", Shared::kOpen, false, true, nullptr, nullptr, Gives::kFallback,
     "not a private folder of this user"},
    {"ALinkIsPassedOver", Shared::kLink, true, false, nullptr, nullptr, Gives::kFallback,
     "not a private folder of this user"},
    {"ClientFindsNothingMade", Shared::kOthers, false, false, nullptr, nullptr, Gives::kNothing,
     "No such file or directory"},
};

class DefaultSocketPath : public DefaultSocketFolder,
                          public ::testing::WithParamInterface<PathCase> {};

TEST_P(DefaultSocketPath, FollowsTheRule) {
    const PathCase& c = GetParam();
    switch (c.shared) {
    case Shared::kMissing:
        break;
    case Shared::kPrivate:
        makeFolder(mShared, mUser, 0700);
        break;
    case Shared::kOthers:
        makeFolder(mShared, testcommon::kOtherUser, 0700);
        break;
    case Shared::kOpen:
        makeFolder(mShared, mUser, 0755);
        break;
    case Shared::kLink: {
        const std::string target = mHome + "/elsewhere";
        makeFolder(target, mUser, 0700);
        ASSERT_EQ(symlink(target.c_str(), mShared.c_str()), 0);
        ASSERT_EQ(lchown(mShared.c_str(), mUser, mUser), 0);
        break;
    }
    }
    if (c.fallbackMade) {
        makeFolder(mCache, mUser, 0700);
        makeFolder(mFallback, mUser, 0700);
    }

    const Answer a = pathAs(c.create, c.socketVar, c.runtimeVar);
    const std::string expected[] = {c.socketVar ? c.socketVar : "",
                                    std::string(c.runtimeVar ? c.runtimeVar : "") + "/servicemanager.sock",
                                    mShared + "/socket", mFallback + "/socket", ""};
    EXPECT_EQ(a.ok, c.gives != Gives::kNothing) << a.why;
    EXPECT_EQ(a.path, a.ok ? expected[int(c.gives)] : a.path);
    if (c.gives == Gives::kFallback) {
        EXPECT_EQ(a.passedOver.find(mShared + ": "), 0u) << a.passedOver;
        EXPECT_NE(a.passedOver.find(c.passedOverOrWhy), std::string::npos) << a.passedOver;
        EXPECT_TRUE(isPrivateFolderOfTheUser(mCache));
        EXPECT_TRUE(isPrivateFolderOfTheUser(mFallback));
    } else {
        EXPECT_EQ(a.passedOver, "");
    }
    if (c.gives == Gives::kNothing) {
        EXPECT_NE(a.why.find(c.passedOverOrWhy), std::string::npos) << a.why;
    }
    if (c.gives == Gives::kShared) {
        EXPECT_TRUE(isPrivateFolderOfTheUser(mShared));
    }
}

std::string pathCaseName(const ::testing::TestParamInfo<PathCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, DefaultSocketPath, ::testing::ValuesIn(kPathCases), pathCaseName);

// A .cache that others may write cannot hold a folder nobody else made: no
// path at all, and the reason names both folders.
TEST_F(DefaultSocketFolder, ACacheOthersMayWriteIsRefused) {
    makeFolder(mShared, testcommon::kOtherUser, 0700);
    makeFolder(mCache, mUser, 0777);
    const Answer a = pathAs(true, nullptr, nullptr);
    EXPECT_FALSE(a.ok) << a.path;
    EXPECT_EQ(a.why, mShared + ": not a private folder of this user, and " + mCache +
                         ": others may write there");
    struct stat st;
    EXPECT_NE(lstat(mFallback.c_str(), &st), 0) << "nothing is made in it";
}

// End to end: another user made the /tmp folder first. The manager says
// where it listens instead, and a fixture and the tool of the same user find
// it there without being told.
TEST_F(DefaultSocketFolder, ATakenTmpFolderSendsTheManagerAndItsClientsBeneathTheHome) {
    makeFolder(mShared, testcommon::kOtherUser, 0700);
    testcommon::ReachableCopies bin({"servicemanager", "fixture-service", "service"}, mUser);
    ASSERT_TRUE(bin.ok());
    const unsigned user = mUser;
    const auto options = [&](const char* program) {
        return ChildProcess::Options{bin.path(program),
                                     {"SERVICEMANAGER_SOCKET=", "XDG_RUNTIME_DIR=", "BINDER_DEVICE=",
                                      "HOME=" + mHome},
                                     [user] {
                                         if (!testcommon::becomeUser(user)) _exit(126);
                                     },
                                     testcommon::ErrorStream::kPipe, bin.reportFolder()};
    };
    ChildProcess manager;
    ASSERT_TRUE(manager.start({"servicemanager"}, options("servicemanager")));
    ASSERT_TRUE(manager.waitForLine("ready")) << manager.errors();
    manager.readOutput(testcommon::Clock::now() + testcommon::kDeadline,
                       [&] { return manager.errors().find('\n') != std::string::npos; });
    EXPECT_EQ(manager.errors(), "servicemanager: " + mShared +
                                    ": not a private folder of this user; listening at " + mFallback +
                                    "/socket instead\n");
    struct stat st;
    EXPECT_TRUE(lstat((mFallback + "/socket").c_str(), &st) == 0 && S_ISSOCK(st.st_mode));

    ChildProcess fixture;
    ASSERT_TRUE(fixture.start({"fixture-service", "echo", "alpha", "x.IAlpha"}, options("fixture-service")));
    ASSERT_TRUE(fixture.waitForLine("ready")) << fixture.errors();

    const testcommon::Outcome o = testcommon::runProgram({"service", "list"}, options("service"));
    EXPECT_EQ(o.out, "Found 1 services:\n0\talpha: [x.IAlpha]\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);

    EXPECT_EQ(fixture.stop(SIGTERM), 0);
    EXPECT_EQ(manager.stop(SIGTERM), 0);
}

}  // namespace
