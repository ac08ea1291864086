// Hostile peers against the real service manager and against the server side
// of the platform (fixture-service's endpoint): a flood of connections, a
// half-sent frame that stalls, a length of 2^31, garbage, a client that stops
// reading its replies, and clients that vanish mid-transaction. While each
// attack is held, a well-behaved client keeps registering, listing and
// calling; afterwards the registry holds exactly what it should, and the
// attacked process is back at its descriptor and thread counts.
#include "reliability_world.h"

#include "Wire.h"

#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

using namespace android;
using namespace reliability;

namespace {

constexpr int kFloodConnections = 300;
constexpr int kGoodRoundsPerAttack = 20;
const std::vector<std::string> kGoodNames = {"good.0", "good.1", "good.2"};

// What an attack aims at: an address and a well-formed request to it.
struct Target {
    std::string address;
    std::vector<uint8_t> request;  // one frame
    pid_t pid;
};

// The connections an attack keeps open while the good client works.
using Held = std::vector<RawConnection>;

void raiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

Held flood(const Target& t, const std::string&) {
    Held held;
    const int before = openDescriptors(t.pid);
    for (int i = 0; i < kFloodConnections; ++i) {
        held.emplace_back(t.address);
        EXPECT_TRUE(held.back().ok()) << "connection " << i << ": " << strerror(errno);
        if (!held.back().ok()) return held;
    }
    // Every one is served while all are open.
    for (auto& c : held) EXPECT_TRUE(c.sendBytes(t.request));
    for (auto& c : held) {
        std::vector<uint8_t> answer;
        EXPECT_TRUE(wire::recvFrame(c.fd(), wire::kMaxReply, &answer));
    }
    // The count is real: it sees the flood (less the few descriptors of
    // earlier clients that the victim may still have been closing before).
    EXPECT_GE(openDescriptors(t.pid), before + kFloodConnections - 10);
    return held;
}

Held halfFrameThenStall(const Target& t, const std::string&) {
    Held held;
    held.emplace_back(t.address);
    std::vector<uint8_t> bytes;
    appendInt32(bytes, 100);
    bytes.resize(bytes.size() + 10, 0x11);
    EXPECT_TRUE(held.back().sendBytes(bytes));
    return held;
}

Held lengthOfTwoToThe31(const Target& t, const std::string&) {
    Held held;
    RawConnection c(t.address);
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x00, 0x80, 1, 2, 3, 4};
    EXPECT_TRUE(c.sendBytes(bytes));
    EXPECT_TRUE(c.closedByPeer()) << "a frame of 2^31 bytes must end the connection";
    return held;
}

Held garbage(const Target& t, const std::string&) {
    Held held;
    std::mt19937 random(20260101);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise) b = uint8_t(random());
    noise[3] |= 0x80;  // a length far over the limit
    RawConnection a(t.address);
    a.sendBytes(noise);  // may fail half-way once the peer has closed
    EXPECT_TRUE(a.closedByPeer());
    // A frame too short for any request, with an unknown op.
    RawConnection b(t.address);
    EXPECT_TRUE(b.sendBytes(frame({0x7f, 0x7f, 0x7f, 0x7f, 9, 9, 9, 9})));
    EXPECT_TRUE(b.closedByPeer());
    return held;
}

Held stopsReadingReplies(const Target& t, const std::string&) {
    Held held;
    held.emplace_back(t.address);
    const int fd = held.back().fd();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Requests until the peer stops taking them (its replies fill our buffer).
    size_t total = 0;
    while (total < (size_t(64) << 20)) {
        ssize_t n = send(fd, t.request.data(), t.request.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Give the peer a moment to fill our side, then try once more.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            n = send(fd, t.request.data(), t.request.size(), MSG_NOSIGNAL);
            if (n < 0) break;
        }
        if (n <= 0) break;
        total += size_t(n);
    }
    EXPECT_GT(total, 0u);
    return held;
}

Held disconnectsMidTransaction(const Target& t, const std::string& managerPath) {
    Held held;
    {
        RawConnection half(t.address);
        std::vector<uint8_t> part(t.request.begin(), t.request.begin() + t.request.size() / 2);
        EXPECT_TRUE(half.sendBytes(part));
    }
    {
        RawConnection noWait(t.address);
        EXPECT_TRUE(noWait.sendBytes(t.request));
    }
    {
        // Registers, then vanishes without a word: the name goes with it.
        RawConnection ghost(managerPath);
        std::vector<uint8_t> body;
        appendInt32(body, wire::kOpAdd);
        appendString16(body, u"ghost");
        appendBytes(body, std::string("\0zilodec-rel-ghost", 18));
        appendInt32(body, 0);
        EXPECT_TRUE(ghost.sendBytes(frame(body)));
        std::vector<uint8_t> answer;
        EXPECT_TRUE(wire::recvFrame(ghost.fd(), wire::kMaxReply, &answer));
    }
    return held;
}

struct Attack {
    const char* name;
    Held (*run)(const Target& target, const std::string& managerPath);
};

const Attack kAttacks[] = {
    {"Flood", flood},
    {"HalfFrameThenStall", halfFrameThenStall},
    {"LengthOfTwoToThe31", lengthOfTwoToThe31},
    {"Garbage", garbage},
    {"StopsReadingReplies", stopsReadingReplies},
    {"DisconnectsMidTransaction", disconnectsMidTransaction},
};

class QuietService : public BBinder {};

// The platform's own client, used as a user would.
class GoodClient {
public:
    bool round(int i, std::string* why) {
        if (!mRegistrar) mRegistrar = defaultServiceManager();
        if (!mRegistrar) return fail(why, "no service manager");
        const String16 name(kGoodNames[size_t(i) % kGoodNames.size()].c_str());
        if (mRegistrar->addService(name, mService) != OK) return fail(why, "addService");

        sp<IServiceManager> sm = defaultServiceManager();
        if (!sm) return fail(why, "no service manager for the lookup");
        Vector<String16> names = sm->listServices();
        bool sawAlpha = false;
        for (size_t k = 0; k < names.size(); ++k) sawAlpha |= names[k] == String16("alpha");
        if (!sawAlpha) return fail(why, "alpha missing from the list");
        sp<IBinder> alpha = sm->checkService(String16("alpha"));
        if (!alpha) return fail(why, "alpha not found");
        Parcel data;
        data.writeInt32(i);
        Parcel reply;
        if (alpha->transact(7, data, &reply, 0) != OK) return fail(why, "call failed");
        if (reply.readInt32() != 7 || reply.readInt32() != i) return fail(why, "wrong echo");
        return true;
    }

private:
    static bool fail(std::string* why, const char* what) {
        *why = what;
        return false;
    }
    sp<IServiceManager> mRegistrar;  // its connection keeps the registrations
    sp<IBinder> mService = sp<IBinder>(new QuietService());
};

enum class Victim { kManager, kServer };

class HostileClients : public testing::TestWithParam<std::tuple<Victim, int>> {
protected:
    void SetUp() override {
        raiseDescriptorLimit();
        ASSERT_FALSE(mDir.path().empty());
        mSocket = mDir.path() + "/sm.sock";
        setenv("SERVICEMANAGER_SOCKET", mSocket.c_str(), 1);
        ASSERT_TRUE(mManager.start({binPath("servicemanager")}, mSocket));
        ASSERT_TRUE(mFixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                                   mSocket));
        ProcessState::self()->startThreadPool();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(mGood.round(i, &mWhy)) << mWhy;
    }

    Target target(Victim victim) {
        Target t;
        if (victim == Victim::kManager) {
            t.address = mSocket;
            std::vector<uint8_t> body;
            appendInt32(body, wire::kOpCheck);
            appendString16(body, u"alpha");
            t.request = frame(body);
            t.pid = mManager.pid();
        } else {
            uint32_t handle = 0;
            EXPECT_TRUE(lookUpEndpoint(mSocket, "alpha", &t.address, &handle));
            std::vector<uint8_t> body;
            appendInt32(body, int32_t(handle));
            appendInt32(body, 7);
            appendInt32(body, 0);
            appendInt32(body, 42);
            t.request = frame(body);
            t.pid = mFixture.pid();
        }
        return t;
    }

    // The registry as it must be: the fixture's name and the good ones.
    bool registryIsExact() {
        std::vector<std::string> expected = kGoodNames;
        expected.push_back("alpha");
        std::sort(expected.begin(), expected.end());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (listNames(mSocket) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempDir mDir;
    std::string mSocket;
    Daemon mManager;
    Daemon mFixture;
    GoodClient mGood;
    std::string mWhy;
};

TEST_P(HostileClients, OthersAreServedAndNothingLeaks) {
    const auto [victim, index] = GetParam();
    const Attack& attack = kAttacks[index];
    Target t = target(victim);
    ASSERT_FALSE(t.address.empty());
    const int descriptors = openDescriptors(t.pid);
    const int threads = threadCount(t.pid);
    ASSERT_GT(descriptors, 0);

    {
        Held held = attack.run(t, mSocket);
        for (int i = 0; i < kGoodRoundsPerAttack; ++i) {
            ASSERT_TRUE(mGood.round(i, &mWhy)) << attack.name << ", round " << i << ": " << mWhy;
        }
    }

    EXPECT_TRUE(settlesTo(t.pid, descriptors, threads))
        << attack.name << ": descriptors " << descriptors << " -> " << openDescriptors(t.pid)
        << ", threads " << threads << " -> " << threadCount(t.pid);
    EXPECT_TRUE(registryIsExact()) << attack.name;
    EXPECT_TRUE(mGood.round(0, &mWhy)) << mWhy;
}

std::string caseName(const testing::TestParamInfo<std::tuple<Victim, int>>& info) {
    const auto [victim, index] = info.param;
    return std::string(victim == Victim::kManager ? "Manager" : "Server") +
           kAttacks[index].name;
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileClients,
                         testing::Combine(testing::Values(Victim::kManager, Victim::kServer),
                                          testing::Range(0, int(std::size(kAttacks)))),
                         caseName);

// Repeated attacks must not make the manager grow: after a first round (which
// fills the allocator's and the thread library's caches), two more rounds of
// every attack leave its resident memory within a small tolerance.
TEST_F(HostileClients, RepeatedAttacksDoNotGrowTheManager) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's quarantine holds freed memory on purpose";
#endif
    Target t = target(Victim::kManager);
    long afterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Attack& attack : kAttacks) {
            Held held = attack.run(t, mSocket);
        }
        ASSERT_TRUE(registryIsExact());
        if (round == 0) afterFirst = residentKilobytes(t.pid);
    }
    const long afterLast = residentKilobytes(t.pid);
    EXPECT_LE(afterLast - afterFirst, 8 * 1024) << afterFirst << " kB -> " << afterLast << " kB";
}

}  // namespace

namespace {

// A flood larger than the victim has room for threads: the connections it
// cannot serve are refused, and it lives on with its registrations. (Both the
// manager and the platform's server side once ended on the exception that
// starting a thread throws when none can be had.) The address-space cap does
// not go with the sanitizers' shadow memory, so this runs in the normal build.
class FloodBeyondThreads : public testing::TestWithParam<Victim> {};

TEST_P(FloodBeyondThreads, VictimRefusesWhatItCannotServeAndLivesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space cap leaves no room for the sanitizer's shadow";
#endif
    constexpr long kAddressSpaceKb = 400 * 1024;  // room for a few dozen threads
    raiseDescriptorLimit();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string socket = dir.path() + "/sm.sock";
    const bool manager = GetParam() == Victim::kManager;
    Daemon sm;
    ASSERT_TRUE(sm.start({binPath("servicemanager")}, socket, manager ? kAddressSpaceKb : 0));
    Daemon fixture;
    ASSERT_TRUE(fixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"}, socket,
                              manager ? 0 : kAddressSpaceKb));
    std::string endpoint;
    uint32_t handle = 0;
    ASSERT_TRUE(lookUpEndpoint(socket, "alpha", &endpoint, &handle));

    std::vector<uint8_t> body;
    if (manager) {
        appendInt32(body, wire::kOpList);
    } else {
        appendInt32(body, int32_t(handle));
        appendInt32(body, 7);
        appendInt32(body, 0);
    }
    const std::vector<uint8_t> request = frame(body);
    {
        Held held;
        for (int i = 0; i < kFloodConnections; ++i) {
            held.emplace_back(manager ? socket : endpoint);
            if (held.back().ok()) held.back().sendBytes(request);
        }
    }

    // Still there, still serving, alpha still registered and answering.
    ASSERT_EQ(kill(manager ? sm.pid() : fixture.pid(), 0), 0);
    EXPECT_EQ(listNames(socket), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(lookUpEndpoint(socket, "alpha", &endpoint, &handle));
    RawConnection call(endpoint);
    std::vector<uint8_t> callBody;
    appendInt32(callBody, int32_t(handle));
    appendInt32(callBody, 7);
    appendInt32(callBody, 0);
    ASSERT_TRUE(call.sendBytes(frame(callBody)));
    std::vector<uint8_t> answer;
    ASSERT_TRUE(wire::recvFrame(call.fd(), wire::kMaxReply, &answer));
    ASSERT_GE(answer.size(), 8u);
    EXPECT_EQ(answer[0], 0);  // status OK
    EXPECT_EQ(answer[4], 7);  // the echoed code
    const int status = manager ? sm.stop() : fixture.stop();
    EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        << "victim died on its own: " << status;
}

INSTANTIATE_TEST_SUITE_P(Victims, FloodBeyondThreads,
                         testing::Values(Victim::kManager, Victim::kServer),
                         [](const testing::TestParamInfo<Victim>& param) {
                             return std::string(param.param == Victim::kManager ? "Manager"
                                                                                : "Server");
                         });

}  // namespace
