// End to end: a real servicemanager and real fixture-service processes,
// reached through the library from this test process.
#include "ManagerProtocol.h"
#include "StringOutput.h"
#include "child_process.h"
#include "daemon.h"
#include "descriptor_query.h"
#include "other_user.h"
#include "temp_dir.h"
#include "tool_run.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <memory>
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

// Runs the manager, its services and the command-line tool as separate processes and checks what a
// client sees of them. A Platform test gets a manager of its own and a handle to it; it then
// starts service processes against that manager's socket, looks names up through the handle and
// calls what it finds. Raw sockets stand in for the library where bytes must be malformed. The
// plain tests set SERVICEMANAGER_SOCKET themselves, before they ask for a manager. Process ends
// show up late at the manager, so names are polled for, not checked once.
class Platform : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use mSm without
    // checking it for null.
    void SetUp() override {
        ASSERT_TRUE(mManager.start()) << mManager.error();
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
    }

    // words are the service's arguments; the program name is put in front as argv[0]. A failed
    // start is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value,
    // so the caller gets the Daemon either way and the test goes on.
    std::unique_ptr<Daemon> startFixture(std::vector<std::string> words) {
        words.insert(words.begin(), "fixture-service");
        auto fixture = std::make_unique<Daemon>();
        EXPECT_TRUE(fixture->start(words, mManager.socketPath())) << fixture->error();
        return fixture;
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        Vector<String16> list = mSm->listServices();
        for (size_t i = 0; i < list.size(); ++i) {
            std::string s;
            // Keeps the low seven bits of each UTF-16 unit, which is exact for ASCII names only:
            // U+FF21 would come out as 0x21, an exclamation mark. Tests with other names must
            // compare the String16 list itself.
            for (size_t k = 0; k < list[i].size(); ++k) s += char(list[i].c_str()[k] & 0x7f);
            out.push_back(s);
        }
        return out;
    }

    String16 descriptorOf(const char* name) { return queryDescriptor(mSm, name); }

    // Polls until name is gone from the manager: within the second a dead
    // process's names may take, stretched as the harness's deadline is
    // under an emulator (a tenth of it).
    bool waitUntilGone(const char* name) {
        const auto end = testcommon::Clock::now() + testcommon::kDeadline / 10;
        while (testcommon::Clock::now() < end) {
            if (mSm->checkService(String16(name)) == nullptr) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Connects without the library, so that a test can send bytes the library would not. The
    // caller owns the descriptor and closes it; -1 means that no connection was made.
    int rawConnect() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        // snprintf cuts a path that does not fit sun_path, so an overlong one ends in a failed
        // connect rather than an overrun.
        snprintf(sun.sun_path, sizeof sun.sun_path, "%s", mManager.socketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) < 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // True when the manager closes fd within the harness's deadline.
    static bool closedByPeer(int fd) {
        // The deadline's count goes in as whole seconds, so this depends on kDeadline being
        // counted in seconds.
        timeval tv{time_t(testcommon::kDeadline.count()), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        // Only an orderly close gives 0. A byte from the peer gives 1, and a timeout or a reset
        // gives -1, so all of these count as not closed.
        return recv(fd, &c, 1, 0) == 0;
    }

    // Reachable by other users too, for the refused-registration test.
    testcommon::PrivateManager mManager{testcommon::Reach::kOtherUsers};
    // Declared after mManager and so destroyed before it: the handle is let go while the manager
    // object still exists.
    sp<IServiceManager> mSm;
};

// Not a Platform test, since that would start a manager. The folder is new and empty, so the path
// names no socket at all; a socket file with no listener is the stale case further down.
TEST(PlatformNoManager, NothingAnsweringGivesNull) {
    TempDir dir;
    setenv("SERVICEMANAGER_SOCKET", (dir.path() + "/nobody.sock").c_str(), 1);
    EXPECT_EQ(defaultServiceManager(), nullptr);
}

TEST_F(Platform, ListsNamesInUtf16Order) {
    auto fx = startFixture({"echo", "b", "x.I", "echo", "a.b", "x.I", "echo", "a", "x.I",
                            "echo", "B", "x.I", "echo", "\xef\xbc\xa1", "x.I",
                            "echo", "\xf0\x9f\x98\x80", "x.I"});
    Vector<String16> list = mSm->listServices();
    // Order goes by UTF-16 unit, not by code point. U+1F600 is stored as D83D DE00 and so comes
    // before U+FF21, although its code point is higher; by UTF-8 bytes, F0 against EF, the two
    // would also be the other way round. Capital B (0x42) comes before a (0x61), and a name before
    // its own extensions.
    const String16 expected[] = {String16("B"), String16("a"), String16("a.b"), String16("b"),
                                 String16("\xf0\x9f\x98\x80"), String16("\xef\xbc\xa1")};
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
}

TEST_F(Platform, LaterRegistrationReplacesAndSurvivesTheFirstOwner) {
    auto first = startFixture({"echo", "svc", "x.IFirst", "echo", "only", "x.IOnly"});
    auto second = startFixture({"echo", "svc", "x.ISecond"});
    EXPECT_EQ(descriptorOf("svc"), String16("x.ISecond"));
    EXPECT_EQ(names(), (std::vector<std::string>{"only", "svc"}));
    first->kill();
    // "only" belongs to the first process alone, so its going shows that the manager has dealt
    // with that process's end. Without this wait the check of "svc" could pass simply because
    // nothing had been cleaned up yet.
    ASSERT_TRUE(waitUntilGone("only"));
    EXPECT_EQ(descriptorOf("svc"), String16("x.ISecond"));
}

TEST_F(Platform, NamesOfAnEndedProcessAreForgotten) {
    auto fx = startFixture({"echo", "alpha", "x.IAlpha", "fail", "beta", "x.IBeta"});
    ASSERT_EQ(names(), (std::vector<std::string>{"alpha", "beta"}));
    fx->kill();
    EXPECT_TRUE(waitUntilGone("alpha"));
    EXPECT_TRUE(waitUntilGone("beta"));
    EXPECT_TRUE(names().empty());
}

// Root is needed because the child gives up its user before it runs the service. If that step
// fails the child leaves with 126, which cannot be mistaken for the 1 expected from a refusal.
TEST_F(Platform, OtherUsersAreRefusedRegistration) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    // A copy the other user can run, wherever the checkout lies.
    testcommon::ReachableCopies bin({"fixture-service"});
    ASSERT_TRUE(bin.ok());
    ChildProcess intruder;
    ASSERT_TRUE(intruder.start({"fixture-service", "echo", "intruder", "x.I"},
                               {bin.path("fixture-service"), {}, [] {
                                    if (!testcommon::becomeOtherUser()) _exit(126);
                                },
                                testcommon::ErrorStream::kPipe, bin.reportFolder()}));
    // The output is read before the exit is waited for: a child blocked on a full pipe would not
    // end, and errors() is compared below.
    intruder.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    int status = intruder.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // It reached the manager and was refused before it could ask anything.
    EXPECT_EQ(intruder.errors(), "binder: the service manager " +
                                     testcommon::managerPlace(mManager.socketPath()) +
                                     " refused this user\nfixture-service: no service manager\n");
    EXPECT_EQ(mSm->checkService(String16("intruder")), nullptr);
    EXPECT_TRUE(names().empty());
}

// The manager serves only its own user and root: to another user's tool it
// is no manager at all (status 20), and a line says why.
TEST_F(Platform, AnotherUserIsServedNoNames) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    auto fx = startFixture({"echo", "alpha", "x.IAlpha"});
    testcommon::ReachableCopies bin({"service"});
    ASSERT_TRUE(bin.ok());
    // One command asks for all names and one for a single name, so neither way of asking may give
    // anything away: standard output must stay empty in both.
    const std::vector<std::string> cases[] = {{"list"}, {"check", "alpha"}};
    for (const auto& args : cases) {
        std::vector<std::string> argv = {"service"};
        argv.insert(argv.end(), args.begin(), args.end());
        const testcommon::Outcome o = testcommon::runProgram(
            argv, {bin.path("service"), {}, [] {
                       if (!testcommon::becomeOtherUser()) _exit(126);
                   },
                   testcommon::ErrorStream::kPipe, bin.reportFolder()});
        EXPECT_EQ(o.status, 20) << args[0];
        EXPECT_EQ(o.out, "") << args[0];
        EXPECT_EQ(o.err, "binder: the service manager " +
                             testcommon::managerPlace(mManager.socketPath()) +
                             " refused this user\nservice: Unable to get default service manager!\n")
            << args[0];
    }
    // The refusals must leave the manager's own user served as before, with the registration
    // untouched.
    EXPECT_EQ(names(), std::vector<std::string>{"alpha"});
    EXPECT_EQ(descriptorOf("alpha"), String16("x.IAlpha"));
}

TEST_F(Platform, BadClientsEndOnlyTheirOwnConnection) {
    auto fx = startFixture({"echo", "alpha", "x.IAlpha"});
    int stalled = rawConnect();
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(send(stalled, "\x08\x00", 2, MSG_NOSIGNAL), 2);  // half a header, then nothing

    // A CHECK's code as a body starts with it: one small little-endian word.
    const std::string check = std::string(1, char(android::manager::kCheck)) + std::string(3, '\0');

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length 2^31", std::string("\x00\x00\x00\x80", 4)},
        {"unknown op", std::string("\x04\x00\x00\x00\x63\x00\x00\x00", 8)},
        {"body too short for its op", std::string("\x04\x00\x00\x00", 4) + check},
        {"garbage name length", std::string("\x08\x00\x00\x00", 4) + check + "\xff\xff\xff\x7f"},
        {"garbage name length less one",
         std::string("\x08\x00\x00\x00", 4) + check + "\xfe\xff\xff\x7f"},
    };
    for (const auto& c : cases) {
        int fd = rawConnect();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        EXPECT_TRUE(closedByPeer(fd)) << c.name;
        close(fd);
        EXPECT_EQ(descriptorOf("alpha"), String16("x.IAlpha")) << c.name;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"alpha"});
    close(stalled);
}

TEST_F(Platform, EchoReturnsTheCodeAndTheBytes) {
    auto fx = startFixture({"echo", "alpha", "x.IAlpha"});
    sp<IBinder> b = mSm->checkService(String16("alpha"));
    ASSERT_NE(b, nullptr);
    Parcel data;
    data.writeInterfaceToken(String16("x.IAlpha"));
    data.writeInt32(5);
    data.writeStrongBinder(nullptr);
    Parcel reply;
    ASSERT_EQ(b->transact(7, data, &reply), OK);
    // The reply is the four-byte code followed by the request unchanged. The size is asserted
    // first because the comparison below reads from offset 4 up to the end.
    ASSERT_EQ(reply.dataSize(), 4 + data.dataSize());
    EXPECT_EQ(reply.readInt32(), 7);
    EXPECT_EQ(std::vector<uint8_t>(reply.data() + 4, reply.data() + reply.dataSize()),
              std::vector<uint8_t>(data.data(), data.data() + data.dataSize()));
}

TEST_F(Platform, FailGivesBadMessageInTheReply) {
    auto fx = startFixture({"fail", "beta", "x.IBeta", "faildesc", "gamma", "x.IGamma"});
    EXPECT_EQ(descriptorOf("beta"), String16("x.IBeta"));
    sp<IBinder> b = mSm->checkService(String16("beta"));
    ASSERT_NE(b, nullptr);
    Parcel data;
    Parcel reply;
    // -74 is -EBADMSG on Linux. The status must come back from the call and also be held by the
    // reply parcel, which then renders as an error instead of as data.
    EXPECT_EQ(b->transact(1, data, &reply), -74);
    EXPECT_EQ(reply.errorCheck(), -74);
    EXPECT_EQ(render(reply), "Parcel(Error: -74 \"Bad message\")");

    // "faildesc" is the reverse of "fail": the descriptor query is refused, while an ordinary call
    // is echoed with its code.
    sp<IBinder> g = mSm->checkService(String16("gamma"));
    ASSERT_NE(g, nullptr);
    Parcel query;
    Parcel refused;
    EXPECT_EQ(g->transact(IBinder::INTERFACE_TRANSACTION, query, &refused), -74);
    Parcel echoed;
    EXPECT_EQ(g->transact(3, query, &echoed), OK);
    EXPECT_EQ(echoed.readInt32(), 3);
}

TEST_F(Platform, HangingServiceBlocksNoOtherService) {
    auto fx = startFixture({"hang", "slow", "x.ISlow", "echo", "fast", "x.IFast"});
    sp<IBinder> slow = mSm->checkService(String16("slow"));
    sp<IBinder> fast = mSm->checkService(String16("fast"));
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(fast, nullptr);
    // Starts as OK so that DEAD_OBJECT can only come from the call. The thread writes it and the
    // test reads it after join, so it needs no lock.
    status_t hungStatus = OK;
    std::thread hung([&] {
        Parcel data;
        Parcel reply;
        hungStatus = slow->transact(1, data, &reply);
    });
    Parcel data;
    Parcel reply;
    // EXPECT, not ASSERT, while the thread runs: an early return would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_EQ(fast->transact(2, data, &reply), OK);
    EXPECT_EQ(reply.readInt32(), 2);
    // The hung call ends with the serving process, as a dead object.
    fx->kill();
    hung.join();
    EXPECT_EQ(hungStatus, DEAD_OBJECT);
}

TEST_F(Platform, ManagerRefusesASecondInstanceAndCleansUp) {
    ChildProcess second({binPath("servicemanager")});
    int status = second.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // The losing instance must also leave the first one's socket in place on its way out.
    EXPECT_NE(defaultServiceManager(), nullptr);  // the first still serves

    status = mManager.daemon().stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    // lstat does not follow links, so anything left under that name would be found.
    EXPECT_NE(lstat(mManager.socketPath().c_str(), &st), 0);
    EXPECT_EQ(defaultServiceManager(), nullptr);
}

TEST(PlatformStaleSocket, ManagerReplacesAStaleSocket) {
    TempDir dir;
    const std::string path = dir.path() + "/sm.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    snprintf(sun.sun_path, sizeof sun.sun_path, "%s", path.c_str());
    // bind creates the socket file and close does not remove it. A manager that bound the path
    // without removing the file first would fail with "address in use".
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun), 0);
    close(fd);  // the file stays, nobody listens
    setenv("SERVICEMANAGER_SOCKET", path.c_str(), 1);
    Daemon manager;
    ASSERT_TRUE(manager.start({"servicemanager"}, path)) << manager.error();
    EXPECT_NE(defaultServiceManager(), nullptr);
}

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buf[512];
    // A read error ends the loop just as the end of the file does, so a file that fails midway
    // gives the part read so far.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

TEST(PlatformFixture, MalformedCommandLinesGetStatusTwo) {
    // In turn: no words, a group cut short, a second group cut short after a whole one, an unknown
    // behaviour, a count of zero, and an unknown behaviour after --many.
    const std::vector<std::string> cases[] = {
        {},
        {"echo", "a"},
        {"echo", "a", "x.I", "fail"},
        {"bogus", "a", "x.I"},
        {"--many", "0", "p", "echo", "x.I"},
        {"--many", "3", "p", "bogus", "x.I"},
    };
    TempDir dir;
    const std::string errPath = dir.path() + "/stderr";
    for (const auto& words : cases) {
        std::vector<std::string> argv{binPath("fixture-service")};
        argv.insert(argv.end(), words.begin(), words.end());
        // Standard error goes to a file, so the usage message can be read back.
        ChildProcess child(argv, [&errPath] {
            // Runs in the child. The same file serves each case, and O_TRUNC empties it so that an
            // earlier usage message cannot pass for this one.
            int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        });
        int status = child.waitExit();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << words.size();
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test.
        EXPECT_EQ(readFile(errPath).rfind("usage: fixture-service ", 0), 0u) << words.size();
    }
}

// Either stop signal ends the manager with status 0 and takes its socket away.
TEST(PlatformManagerStop, EitherSignalRemovesTheSocket) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir dir;
        const std::string path = dir.path() + "/sm.sock";
        setenv("SERVICEMANAGER_SOCKET", path.c_str(), 1);
        ChildProcess manager({binPath("servicemanager")});
        // Connecting before the manager reports itself ready could find no socket yet.
        ASSERT_TRUE(manager.waitForLine("ready")) << sig;
        EXPECT_NE(defaultServiceManager(), nullptr) << sig;
        const int status = manager.stop(sig);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
        struct stat st;
        EXPECT_NE(lstat(path.c_str(), &st), 0) << sig;
        EXPECT_EQ(defaultServiceManager(), nullptr) << sig;
    }
}

TEST_F(Platform, ManyServicesInOneProcess) {
    auto fx = startFixture({"--many", "1000", "svc.", "echo", "x.IMany"});
    std::vector<std::string> got = names();
    ASSERT_EQ(got.size(), 1000u);
    // The numbers are padded to three digits, so text order is also number order: 1000 names run
    // from 000 to 999.
    EXPECT_EQ(got.front(), "svc.000");
    EXPECT_EQ(got.back(), "svc.999");
    EXPECT_EQ(descriptorOf("svc.500"), String16("x.IMany"));
    // A raw wait status of 0 means a normal exit with status 0; an end by signal would not be 0.
    EXPECT_EQ(fx->stop(), 0);  // exits cleanly
}

// Handlers that never return keep their threads for good, also once their
// callers are gone: nothing tells the server of a dead caller until it
// replies. On sockets every request has a thread of its own, so the
// process's other calls are still answered; on the driver a process has 16
// loopers for its life, so 15 such handlers leave it one.
TEST_F(Platform, HandlersOfDeadCallersKeepTheirThreadsAndOthersAreAnswered) {
    const int hung = testcommon::onBinderDriver() ? 15 : 32;
    ChildProcess server;
    ASSERT_TRUE(server.start({"hanging-server"},
                             {binPath("hanging-server"), testcommon::managerAt(mManager.socketPath()),
                              nullptr, testcommon::ErrorStream::kPipe}));
    ASSERT_TRUE(server.waitForLine("ready")) << server.errors();
    for (int i = 0; i < hung; ++i) {
        ChildProcess caller;
        ASSERT_TRUE(caller.start({"service", "call", "h", "1"},
                                 {binPath("service"), testcommon::managerAt(mManager.socketPath()),
                                  nullptr, testcommon::ErrorStream::kPipe}));
        ASSERT_TRUE(server.waitForLine("hung")) << i;
        caller.stop(SIGKILL);
    }
    const testcommon::Outcome o = testcommon::runTool({"call", "e", "7"}, mManager.socketPath());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Result: Parcel(00000007 '....')\n");
}

// A server that forked a helper (which holds every descriptor it registered
// with) and then was killed is forgotten all the same, within the second,
// and the tool neither finds it nor hangs on it.
TEST_F(Platform, AServerThatForkedAndDiedIsForgotten) {
    ChildProcess server;
    ASSERT_TRUE(server.start({"forking-server", "forked"},
                             {binPath("forking-server"), testcommon::managerAt(mManager.socketPath()),
                              nullptr, testcommon::ErrorStream::kPipe}));
    ASSERT_TRUE(server.waitForLine("ready")) << server.errors();
    int helper = 0;
    ASSERT_EQ(sscanf(server.output().c_str(), "helper %d", &helper), 1) << server.output();
    ASSERT_GT(helper, 0);
    EXPECT_NE(mSm->checkService(String16("forked")), nullptr);
    server.stop(SIGKILL);

    EXPECT_TRUE(waitUntilGone("forked"));
    const testcommon::Outcome list = testcommon::runTool({"list"}, mManager.socketPath());
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "Found 0 services:\n");
    const testcommon::Outcome call =
        testcommon::runTool({"call", "forked", "1"}, mManager.socketPath());
    EXPECT_NE(call.status, -1) << "the call hung: " << call.out;
    EXPECT_EQ(call.status, 10);
    EXPECT_EQ(call.err, "service: Service forked does not exist\n");
    kill(pid_t(helper), SIGKILL);
}

// A manager stopped while the tool walks a long listing: every later lookup
// fails for that one reason, and it is said once, not once per name. The
// names are still all printed and the tool ends as a listing does, with 0.
TEST_F(Platform, AManagerStoppedMidListingIsSaidGoneOnce) {
    constexpr int kServices = 2000;
    // Lines long enough that the tool's output fills the pipe while the
    // manager stops, so most lookups come after it is gone.
    const std::string descriptor(48, 'd');
    ChildProcess fixture;
    ASSERT_TRUE(fixture.start({"fixture-service", "--many", std::to_string(kServices), "n.", "echo",
                               descriptor},
                              {binPath("fixture-service"),
                               testcommon::managerAt(mManager.socketPath()), nullptr,
                               testcommon::ErrorStream::kPipe}));
    ASSERT_TRUE(fixture.waitForLine("ready")) << fixture.errors();
    bool stopped = false;
    const testcommon::Outcome o = testcommon::runTool(
        {"list"}, mManager.socketPath(), testcommon::ErrorStream::kPipe, nullptr,
        [&](const std::string& out) {
            if (!stopped && std::count(out.begin(), out.end(), '\n') > 3) {
                EXPECT_EQ(mManager.daemon().stop(), 0);
                stopped = true;
            }
            return false;
        });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), kServices + 1);
    const std::string last = std::to_string(kServices - 1) + "\tn." + std::to_string(kServices - 1) +
                             ": []\n";
    EXPECT_EQ(o.out.substr(o.out.size() - std::min(o.out.size(), last.size())), last);
    const std::string gone = testcommon::onBinderDriver()
                                 ? "the service manager is gone"
                                 : "the service manager connection broke";
    EXPECT_EQ(o.err, "binder: cannot look up a service: " + gone + "\n");
    // The fixture ends on its own, as its manager went: killed at the end of
    // the test while it ends (in a sanitizer's leak check at its exit), it
    // would leave a report cut short.
    const int status = fixture.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A server whose manager ends is registered nowhere: it says so and ends
// with status 1, whether the manager stopped or crashed.
class ManagerEnd : public Platform, public ::testing::WithParamInterface<int> {};

TEST_P(ManagerEnd, EndsTheServersItRegistered) {
    ChildProcess fixture;
    ASSERT_TRUE(fixture.start({"fixture-service", "echo", "alpha", "x.IAlpha", "hang", "beta", "x.IBeta"},
                              {binPath("fixture-service"),
                               testcommon::managerAt(mManager.socketPath()), nullptr,
                               testcommon::ErrorStream::kPipe}));
    ASSERT_TRUE(fixture.waitForLine("ready")) << fixture.errors();
    // Shows that the registration stood before the manager ends, so the exit below cannot come
    // from a failure to register.
    ASSERT_NE(mSm->checkService(String16("alpha")), nullptr);
    // The parameter only picks the branch. A killed manager runs no code of its own at the end, so
    // the server has to notice the loss without being told.
    if (GetParam() == SIGKILL) {
        mManager.daemon().kill();
    } else {
        EXPECT_EQ(mManager.daemon().stop(), 0);
    }
    fixture.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    const int status = fixture.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fixture.errors(), "fixture-service: the service manager is gone\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ManagerEnd, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // The text becomes the last part of the test's name, as in
                             // Signals/ManagerEnd.EndsTheServersItRegistered/Killed, so it must be
                             // unique for each value and free of punctuation.
                             return std::string(param.param == SIGKILL ? "Killed" : "Stopped");
                         });

}  // namespace
