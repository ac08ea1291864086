// Hostile peers against the real service manager and against the server side
// of the platform (fixture-service's endpoint): a flood of connections, a
// half-sent frame that stalls, a length of 2^31, garbage, a client that stops
// reading its replies, and clients that vanish mid-transaction. While each
// attack is held, a well-behaved client keeps registering, listing and
// calling; afterwards the registry holds exactly what it should, and the
// attacked process is back at its descriptor and thread counts. Then the
// attacks at scale: another user's processes that connect and close in a
// loop, many clients that pipeline requests and never read a reply, and
// callers that go away while their call hangs.
#include "reliability_world.h"
#include "other_user.h"

#include "ManagerProtocol.h"
#include "Wire.h"

#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sys/mman.h>
#include <poll.h>
#include <climits>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <memory>
#include <thread>
#include <unistd.h>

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
        appendInt32(body, android::manager::kAdd);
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
        ASSERT_TRUE(mManager.start(kOneHeap)) << mManager.error();
        ASSERT_TRUE(mFixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                                   mManager.socketPath(), nullptr, kOneHeap));
        ProcessState::self()->startThreadPool();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(mGood.round(i, &mWhy)) << mWhy;
    }

    Target target(Victim victim) {
        Target t;
        if (victim == Victim::kManager) {
            t.address = mManager.socketPath();
            std::vector<uint8_t> body;
            appendInt32(body, android::manager::kCheck);
            appendString16(body, u"alpha");
            t.request = frame(body);
            t.pid = mManager.daemon().pid();
        } else {
            uint32_t handle = 0;
            EXPECT_TRUE(lookUpEndpoint(mManager.socketPath(), "alpha", &t.address, &handle));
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
        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        while (testcommon::Clock::now() < end) {
            if (listNames(mManager.socketPath()) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    testcommon::PrivateManager mManager;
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
        Held held = attack.run(t, mManager.socketPath());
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
// fills the registry's and the server's containers), two more rounds of
// every attack, each left to settle, leave its heap where the first left it.
TEST_F(HostileClients, RepeatedAttacksDoNotGrowTheManager) {
    Target t = target(Victim::kManager);
    Daemon& manager = mManager.daemon();
    const int descriptors = openDescriptors(t.pid);
    const int threads = threadCount(t.pid);
    long afterFirst = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Attack& attack : kAttacks) {
            Held held = attack.run(t, mManager.socketPath());
        }
        ASSERT_TRUE(registryIsExact());
        // The connections' threads are gone, and what they held with them.
        ASSERT_TRUE(settlesTo(t.pid, descriptors, threads)) << "round " << round;
        if (round == 0) afterFirst = heapInUse(manager.child());
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' count of allocated bytes moves by kilobytes more than
    // glibc's single arena does over these rounds (7.4 kB against a bound of
    // 5.8 kB once, on two busy cores), by blocks the bound above does not
    // account for; the normal build judges the heap, the sanitizer builds the
    // descriptors and threads above.
    return;
#endif
    const long afterLast = heapInUse(manager.child());
    ASSERT_GT(afterFirst, 0);
    // What may still grow: the server's list of ended connection threads not
    // yet joined, whose capacity doubles up to a slot for each connection of
    // a flood, and the records of the few connections it has yet to let go
    // (under 256 bytes each). A block leaked by every request or connection
    // costs more: a round sends the flood's 300 and the stalled reader's
    // thousands.
    constexpr long kEndedThreads = 2 * kFloodConnections * long(sizeof(pthread_t));
    constexpr long kLateConnections = 4 * 256;
    EXPECT_LE(afterLast - afterFirst, kEndedThreads + kLateConnections)
        << afterFirst << " bytes -> " << afterLast;
}

}  // namespace

namespace {

// The frame of a call of code to handle, with no data.
std::vector<uint8_t> callFrame(uint32_t handle, int32_t code) {
    std::vector<uint8_t> body;
    appendInt32(body, int32_t(handle));
    appendInt32(body, code);
    appendInt32(body, 0);
    return frame(body);
}

// A fresh connection to endpoint has a call of code 7 to handle answered:
// status OK and the code echoed.
bool echoAnswers(const std::string& endpoint, uint32_t handle) {
    RawConnection call(endpoint);
    std::vector<uint8_t> answer;
    return call.sendBytes(callFrame(handle, 7)) &&
           wire::recvFrame(call.fd(), wire::kMaxReply, &answer) && answer.size() >= 8 &&
           answer[0] == 0 && answer[4] == 7;
}

// A flood larger than the victim has room for threads: the connections it
// cannot serve are refused, and it lives on with its registrations. (Both the
// manager and the platform's server side once ended on the exception that
// starting a thread throws when none can be had.) The address-space cap does
// not go with the sanitizers' shadow memory, so this runs in the normal build.
class FloodBeyondThreads : public testing::TestWithParam<Victim> {};

TEST_P(FloodBeyondThreads, VictimRefusesWhatItCannotServeAndLivesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space cap leaves no room for the sanitizer's shadow";
#endif
    constexpr long kAddressSpaceKb = 400 * 1024;  // room for a few dozen threads
    raiseDescriptorLimit();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string socket = dir.path() + "/sm.sock";
    const bool manager = GetParam() == Victim::kManager;
    Daemon sm;
    ASSERT_TRUE(sm.start({binPath("servicemanager")}, socket,
                         addressSpaceCap(manager ? kAddressSpaceKb : 0)));
    Daemon fixture;
    ASSERT_TRUE(fixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"}, socket,
                              addressSpaceCap(manager ? 0 : kAddressSpaceKb)));
    std::string endpoint;
    uint32_t handle = 0;
    ASSERT_TRUE(lookUpEndpoint(socket, "alpha", &endpoint, &handle));

    std::vector<uint8_t> list;
    appendInt32(list, android::manager::kList);
    const std::vector<uint8_t> request = manager ? frame(list) : callFrame(handle, 7);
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
    EXPECT_TRUE(echoAnswers(endpoint, handle));
    // A fixture ends by itself once its manager is gone: it goes first.
    if (manager) fixture.stop();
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

namespace {

// The same flood at a serving process whose callers of a service that never
// answers have hung up: those calls keep their threads for ever, and the
// listener must not wait for them to end before it refuses a connection it
// has no thread for (it once waited its 5 s deadline per refusal, so the
// flood's connects ran out of time in its queue).
TEST(FloodAfterHungUpCalls, RefusalsWaitForNoCallThatNeverReturns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space cap leaves no room for the sanitizer's shadow";
#endif
    constexpr long kAddressSpaceKb = 400 * 1024;  // room for a few dozen threads
    constexpr int kHungCalls = 4;
    raiseDescriptorLimit();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string socket = dir.path() + "/sm.sock";
    Daemon sm;
    ASSERT_TRUE(sm.start({binPath("servicemanager")}, socket));
    Daemon fixture;
    ASSERT_TRUE(fixture.start({binPath("fixture-service"), "hang", "h", "x.IHang", "echo", "alpha",
                               "x.IAlpha"},
                              socket, addressSpaceCap(kAddressSpaceKb)));
    std::string endpoint;
    uint32_t hang = 0;
    ASSERT_TRUE(lookUpEndpoint(socket, "h", &endpoint, &hang));
    const pid_t pid = fixture.pid();
    const int descriptors = openDescriptors(pid);
    const std::vector<uint8_t> call = callFrame(hang, 1);
    {
        // Each whole frame is read and answered, however late its hang-up;
        // the callers hang up once the server has taken their connections,
        // and the descriptors settle once it has hung them up.
        Held callers;
        for (int i = 0; i < kHungCalls; ++i) {
            callers.emplace_back(endpoint);
            ASSERT_TRUE(callers.back().ok() && callers.back().sendBytes(call)) << i;
        }
        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        while (openDescriptors(pid) < descriptors + kHungCalls && testcommon::Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(openDescriptors(pid), descriptors + kHungCalls) << "the calls were not taken";
    }
    ASSERT_TRUE(settlesTo(pid, descriptors, INT_MAX));

    std::string alpha;
    uint32_t handle = 0;
    ASSERT_TRUE(lookUpEndpoint(socket, "alpha", &alpha, &handle));
    const std::vector<uint8_t> echoCall = callFrame(handle, 7);
    int unaccepted = 0;
    {
        // Each connection calls alpha, so that the threads that answer take
        // the heap's arenas too and none is left well before the last.
        Held held;
        for (int i = 0; i < kFloodConnections; ++i) {
            held.emplace_back(endpoint);
            if (!held.back().ok()) ++unaccepted;
            if (held.back().ok()) held.back().sendBytes(echoCall);
        }
        EXPECT_EQ(unaccepted, 0) << "connects that ran out of time in the listener's queue";
        // Beyond the threads to be had: the last ones were refused.
        EXPECT_TRUE(held.back().closedByPeer());
    }
    EXPECT_TRUE(echoAnswers(alpha, handle));
}

}  // namespace

namespace {

// The manager or a serving process, started for one test.
struct Victims {
    explicit Victims(testcommon::Reach reach = testcommon::Reach::kThisUser) : dir(reach) {}
    TempDir dir;
    std::string socket;
    Daemon manager;
    Daemon fixture;
    std::string endpoint;
    uint32_t handle = 0;

    // The fixture serves alpha and, if given, more services (fixture-service
    // words).
    bool start(long managerAddressSpaceKb = 0, const std::vector<std::string>& more = {}) {
        if (dir.path().empty()) return false;
        socket = dir.path() + "/sm.sock";
        setenv("SERVICEMANAGER_SOCKET", socket.c_str(), 1);
        std::vector<std::string> services = {binPath("fixture-service"), "echo", "alpha", "x.IAlpha"};
        services.insert(services.end(), more.begin(), more.end());
        return manager.start({binPath("servicemanager")}, socket,
                             addressSpaceCap(managerAddressSpaceKb), kOneHeap) &&
               fixture.start(services, socket, nullptr, kOneHeap) &&
               lookUpEndpoint(socket, "alpha", &endpoint, &handle);
    }
    pid_t pid(Victim v) const { return v == Victim::kManager ? manager.pid() : fixture.pid(); }
    long heap(Victim v) { return heapInUse((v == Victim::kManager ? manager : fixture).child()); }
    const std::string& address(Victim v) const { return v == Victim::kManager ? socket : endpoint; }
    // alpha is listed and answers a call.
    bool stillServes() {
        if (listNames(socket) != std::vector<std::string>{"alpha"}) return false;
        return lookUpEndpoint(socket, "alpha", &endpoint, &handle) && echoAnswers(endpoint, handle);
    }
};

const char* victimName(Victim v) { return v == Victim::kManager ? "manager" : "server"; }

// A header claiming 1 MiB costs nothing until the bytes arrive: 300 of them,
// with nothing after, leave the victim's heap within a few KiB per
// connection of where it was and its threads at one per connection, and
// every registration stays.
TEST(HostileClaims, ClaimsOfAMebibyteCostNothingUntilTheBytesArrive) {
    // Each connection holds the first chunk of its frame's buffer (4 KiB, as
    // the server begins to read) and its records (the connection, its start,
    // its place in the server's list: under 2 KiB). A buffer of the claimed
    // size would cost 1 MiB each, and one of a few chunks already 300 times
    // that chunk.
    constexpr long kPerConnection = 4096 + 2048;
    raiseDescriptorLimit();
    for (Victim v : {Victim::kManager, Victim::kServer}) {
        Victims world;
        ASSERT_TRUE(world.start()) << victimName(v);
        const long before = world.heap(v);
        const int threads = threadCount(world.pid(v));
        Held held;
        std::vector<uint8_t> claim;
        appendInt32(claim, 1 << 20);
        for (int i = 0; i < kFloodConnections; ++i) {
            held.emplace_back(world.address(v));
            ASSERT_TRUE(held.back().ok() && held.back().sendBytes(claim)) << victimName(v) << i;
        }
        ASSERT_TRUE(world.stillServes()) << victimName(v);  // all claims are in by now
        const long during = world.heap(v);
        EXPECT_LE(during - before, kFloodConnections * kPerConnection)
            << victimName(v) << ": " << before << " bytes -> " << during;
        EXPECT_LE(threadCount(world.pid(v)), threads + kFloodConnections + 4) << victimName(v);
    }
}

// Frames that would need more memory than the victim may have: the
// connections whose buffers cannot grow end, the victim lives on with its
// registrations. The address-space cap does not go with the sanitizers'
// shadow memory, so this runs in the normal build.
TEST(HostileClaims, AllocationFailureEndsOnlyThatConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space cap leaves no room for the sanitizer's shadow";
#endif
    raiseDescriptorLimit();
    Victims world;
    ASSERT_TRUE(world.start(200 * 1024));  // less than 300 frames of 1 MiB
    std::vector<uint8_t> almost;
    appendInt32(almost, 1 << 20);
    almost.resize(almost.size() + (1 << 20) - 64, 0x5a);  // all but the last bytes
    {
        Held held;
        for (int i = 0; i < kFloodConnections; ++i) {
            held.emplace_back(world.socket);
            if (held.back().ok()) held.back().sendBytes(almost);  // refused ones fail part-way
        }
        ASSERT_EQ(kill(world.manager.pid(), 0), 0);
    }
    EXPECT_TRUE(world.stillServes());
    world.fixture.stop();  // before its manager, which would end it
    const int status = world.manager.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "victim died: " << status;
}

// A frame begun and never finished ends its connection after the frame
// deadline, on the manager and on a serving process.
TEST(HostileClaims, AFrameBegunAndNotFinishedEndsItsConnection) {
    Victims world;
    ASSERT_TRUE(world.start());
    for (Victim v : {Victim::kManager, Victim::kServer}) {
        RawConnection half(world.address(v));
        ASSERT_TRUE(half.sendBytes({0x40, 0x00}));  // half a header, then nothing
        EXPECT_TRUE(half.closedByPeer()) << victimName(v);
    }
    EXPECT_TRUE(world.stillServes());
}

// Idle connections up to every descriptor the manager has: the tool still
// ends on its own, and says why when it could not ask.
TEST(HostileClaims, IdleConnectionsNeverHangTheTool) {
    raiseDescriptorLimit();
    Victims world;
    ASSERT_FALSE(world.dir.path().empty());
    world.socket = world.dir.path() + "/sm.sock";
    testcommon::ChildProcess manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")},
                              {"", {"SERVICEMANAGER_SOCKET=" + world.socket}, [] {
                                   const rlimit few{64, 64};
                                   setrlimit(RLIMIT_NOFILE, &few);
                               }}));
    ASSERT_TRUE(manager.waitForLine("ready"));
    ASSERT_TRUE(world.fixture.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                                    world.socket));
    Held idle;
    for (int i = 0; i < 200; ++i) idle.emplace_back(world.socket);
    for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"check", "alpha"}}) {
        Outcome o = runTool(args, world.socket);
        ASSERT_NE(o.status, -1) << args[0] << " hung";
        if (o.out.find("alpha") == std::string::npos) {
            EXPECT_NE(o.err.find("binder: "), std::string::npos) << args[0] << ": " << o.err;
        }
    }
    idle.clear();
    Outcome o = runTool({"check", "alpha"}, world.socket);
    EXPECT_EQ(o.out, "Service alpha: found\n");
    world.fixture.stop();  // before this manager, which would end it
}

int ownDescriptors() { return openDescriptors(getpid()); }

// A long-lived client of servers that come and go keeps no connection to
// the ones that ended, even while it still holds their handles.
TEST(ClientConnections, ConnectionsToEndedServersAreClosed) {
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    setenv("SERVICEMANAGER_SOCKET", socket.c_str(), 1);
    Daemon manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, socket));
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    const int baseline = ownDescriptors();
    for (int round = 0; round < 8; ++round) {
        testcommon::ChildProcess server;
        ASSERT_TRUE(server.start({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                                 {"", {"SERVICEMANAGER_SOCKET=" + socket}, nullptr}));
        ASSERT_TRUE(server.waitForLine("ready"));
        const int withServer = ownDescriptors();  // its pipe, no connection to it
        sp<IBinder> alpha = sm->checkService(String16("alpha"));
        ASSERT_NE(alpha, nullptr);
        Parcel data;
        Parcel reply;
        ASSERT_EQ(alpha->transact(7, data, &reply), OK) << round;
        server.stop(SIGKILL);
        Parcel after;
        EXPECT_EQ(alpha->transact(7, data, &after), DEAD_OBJECT) << round;
        EXPECT_EQ(ownDescriptors(), withServer) << round;
        // Waits until the manager forgot it, so the next round's lookup is fresh.
        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        while (sm->checkService(String16("alpha")) != nullptr && testcommon::Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(ownDescriptors(), baseline);
}

// In a child about to run the tool under a small descriptor limit: whatever
// the test's own runner left open does not count against it.
void keepOnlyStandardDescriptors() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}

// With 22 services in 22 processes and 12 descriptors, the tool lists every
// descriptor: the idle connections it keeps give way when descriptors run
// short.
TEST(ClientConnections, FewDescriptorsStillListEveryService) {
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    Daemon manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, socket));
    std::vector<std::unique_ptr<Daemon>> servers;
    std::string expected;
    for (int i = 0; i < 22; ++i) {
        char name[16];
        snprintf(name, sizeof name, "svc.%02d", i);
        servers.push_back(std::make_unique<Daemon>());
        ASSERT_TRUE(servers.back()->start({binPath("fixture-service"), "echo", name, "x.I"}, socket));
        expected += std::to_string(i) + "\t" + name + ": [x.I]\n";
    }
    testcommon::ChildProcess tool;
    ASSERT_TRUE(tool.start({"service", "list"},
                           {binPath("service"), {"SERVICEMANAGER_SOCKET=" + socket}, [] {
                                keepOnlyStandardDescriptors();
                                const rlimit few{12, 12};
                                setrlimit(RLIMIT_NOFILE, &few);
                            },
                            testcommon::ErrorStream::kPipe}));
    tool.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    const int status = tool.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tool.output(), "Found 22 services:\n" + expected);
    EXPECT_EQ(tool.errors(), "");
}

// A listing that cannot be had says so on standard error: a manager that
// drops the connection is not an empty registry.
TEST(ClientConnections, AListingThatCannotBeHadSaysWhy) {
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    int listenFd = wire::listenUnix(socket, 8);
    ASSERT_GE(listenFd, 0);
    std::thread dropper([listenFd] {
        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        while (testcommon::Clock::now() < end) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                answerPing(fd);
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Outcome o = runTool({"list"}, socket);
    dropper.join();
    close(listenFd);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Found 0 services:\n");
    EXPECT_EQ(o.err, "binder: cannot list services: the service manager connection broke\n");
}

// Connects without waiting; -1 once the listener's queue is full.
int connectAtOnce(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sun), sizeof sun) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Every way a manager can fail to answer: the tool ends, prints what the
// device's interface gives (no names, no handle, or status 20 when there is no
// manager to ask), and one line names the cause.
TEST(ClientConnections, EveryAnswerThatCannotBeHadSaysWhy) {
    enum class Manager { kRefuses, kDeniesPing, kGarblesPing, kDrops, kClaimsTooMuch, kSendsTooLittle,
                         kSendsStatusAlone, kNeverAccepts };
    const std::string tooLarge = "the service manager's reply was malformed or too large\n";
    const std::string broke = "the service manager connection broke\n";
    const struct {
        const char* name;
        Manager manager;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // with PATH for the socket's path
    } cases[] = {
        {"a dropped lookup", Manager::kDrops, {"check", "alpha"}, 0, "Service alpha: not found\n",
         "binder: cannot look up a service: " + broke},
        {"a listing over the reply limit", Manager::kClaimsTooMuch, {"list"}, 0,
         "Found 0 services:\n", "binder: cannot list services: " + tooLarge},
        {"a lookup reply too short for its status", Manager::kSendsTooLittle, {"check", "alpha"}, 0,
         "Service alpha: not found\n", "binder: cannot look up a service: " + tooLarge},
        {"a lookup reply of its status alone", Manager::kSendsStatusAlone, {"check", "alpha"}, 0,
         "Service alpha: not found\n", "binder: cannot look up a service: " + tooLarge},
        {"a manager that closes without an answer", Manager::kRefuses, {"check", "alpha"}, 20, "",
         "binder: the service manager at PATH refused this user\n"
         "service: Unable to get default service manager!\n"},
        {"a first answer of an error status", Manager::kDeniesPing, {"list"}, 20, "",
         "binder: the service manager at PATH refused this user\n"
         "service: Unable to get default service manager!\n"},
        {"a first answer too short for its status", Manager::kGarblesPing, {"list"}, 20, "",
         "binder: cannot reach the service manager at PATH: " + tooLarge +
             "service: Unable to get default service manager!\n"},
        {"a queue that stays full", Manager::kNeverAccepts, {"list"}, 20, "",
         "binder: the service manager at PATH does not accept\n"
         "service: Unable to get default service manager!\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string socket = dir.path() + "/sm.sock";
        int listenFd = wire::listenUnix(socket, 0);
        ASSERT_GE(listenFd, 0) << c.name;
        std::vector<int> queued;
        std::thread manager;
        if (c.manager == Manager::kNeverAccepts) {
            for (int fd; queued.size() < 64 && (fd = connectAtOnce(socket)) >= 0;) {
                queued.push_back(fd);
            }
            ASSERT_FALSE(queued.empty()) << c.name;
        } else {
            manager = std::thread([listenFd, how = c.manager] {
                int fd = -1;
                const auto end = testcommon::Clock::now() + testcommon::kDeadline;
                while (fd < 0 && testcommon::Clock::now() < end) {
                    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                if (fd < 0) return;
                fcntl(fd, F_SETFL, 0);
                std::vector<uint8_t> request;
                const bool badPing = how == Manager::kDeniesPing || how == Manager::kGarblesPing;
                if (badPing && wire::recvFrame(fd, wire::kMaxRequest, &request)) {
                    const std::vector<uint8_t> reply = how == Manager::kDeniesPing
                                                           ? frame({0xff, 0xff, 0xff, 0xff})
                                                           : frame({0, 0});
                    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                if (how == Manager::kRefuses || badPing || !answerPing(fd)) {
                    close(fd);
                    return;
                }
                if (how != Manager::kDrops && wire::recvFrame(fd, wire::kMaxRequest, &request)) {
                    std::vector<uint8_t> reply;
                    if (how == Manager::kClaimsTooMuch) {
                        appendInt32(reply, int32_t(wire::kMaxReply + 1));  // a header alone
                    } else if (how == Manager::kSendsStatusAlone) {
                        reply = frame({0, 0, 0, 0});
                    } else {
                        reply = frame({0, 0});
                    }
                    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                close(fd);
            });
        }
        Outcome o = runTool(c.args, socket);
        if (manager.joinable()) manager.join();
        for (int fd : queued) close(fd);
        close(listenFd);
        std::string err = c.err;
        const size_t at = err.find("PATH");
        if (at != std::string::npos) err.replace(at, 4, socket);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
        EXPECT_EQ(o.err, err) << c.name;
    }
}

// The registry's bounds keep every listing within what a client accepts: a
// name over 1024 units and a name beyond 16384 are refused with an error
// status; what is registered is listed whole.
TEST(ClientConnections, RegistrationsBeyondTheListingBoundsAreRefused) {
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    setenv("SERVICEMANAGER_SOCKET", socket.c_str(), 1);
    Daemon manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, socket));
    Daemon many;
    ASSERT_TRUE(many.start({binPath("fixture-service"), "--many", "16383", "n.", "echo", "x.I"},
                           socket));
    ProcessState::self()->startThreadPool();
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    sp<IBinder> service(new QuietService());
    EXPECT_EQ(sm->addService(String16(std::string(1025, 'x').c_str()), service), BAD_VALUE);
    EXPECT_EQ(sm->addService(String16(std::string(1024, 'x').c_str()), service), OK);
    EXPECT_EQ(sm->addService(String16("one.too.many"), service), NO_MEMORY);
    EXPECT_EQ(sm->addService(String16(std::string(1024, 'x').c_str()), service), OK);  // a replacement
    Vector<String16> names = sm->listServices();
    EXPECT_EQ(names.size(), 16384u);
}

}  // namespace

namespace {

// A manager run by another user (65534) with 96 descriptors serves at most
// 64 connections, the last 8 kept for its own user: root's flood gets no
// more than 56, and the owner's own client is still served beside it.
TEST(HostileClaims, TheOwnerKeepsRoomWhileAnotherUserFloods) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the manager as another user";
    constexpr int kFlood = 100;
    constexpr int kMaxForOthers = 56;
    testcommon::ReachableCopies bin({"servicemanager"});
    ASSERT_TRUE(bin.ok());
    TempDir dir(testcommon::Reach::kOtherUsers);
    ASSERT_EQ(chown(dir.path().c_str(), testcommon::kOtherUser, testcommon::kOtherUser), 0);
    const std::string socket = dir.path() + "/sm.sock";
    testcommon::ChildProcess manager;
    ASSERT_TRUE(manager.start({"servicemanager"},
                              {bin.path("servicemanager"), {"SERVICEMANAGER_SOCKET=" + socket}, [] {
                                   const rlimit few{96, 96};
                                   if (setrlimit(RLIMIT_NOFILE, &few) != 0 ||
                                       !testcommon::becomeOtherUser()) {
                                       _exit(126);
                                   }
                               },
                               testcommon::ErrorStream::kInherit, bin.reportFolder()}));
    ASSERT_TRUE(manager.waitForLine("ready"));

    std::vector<uint8_t> body;
    appendInt32(body, android::manager::kList);
    const std::vector<uint8_t> list = frame(body);
    const auto served = [&list](RawConnection& c) {
        const timeval wait{10, 0};
        setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::vector<uint8_t> answer;
        return c.ok() && c.sendBytes(list) && wire::recvFrame(c.fd(), wire::kMaxReply, &answer);
    };
    Held flood;
    int servedFlood = 0;
    for (int i = 0; i < kFlood; ++i) {
        flood.emplace_back(socket);
        servedFlood += served(flood.back());
    }
    EXPECT_EQ(servedFlood, kMaxForOthers);

    pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        if (!testcommon::becomeOtherUser()) _exit(126);
        RawConnection mine(socket);
        _exit(served(mine) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the owner was not served: "
                                                               << status;
    flood.clear();
    EXPECT_EQ(manager.stop(SIGTERM), 0);
}

}  // namespace

namespace {

// With no descriptor left for a server's connection, the tool's empty
// descriptors come with a line that says why, once per service asked.
TEST(ClientConnections, OutOfDescriptorsIsNotASilentlyEmptyAnswer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own for its checks";
#endif
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    Daemon manager;
    ASSERT_TRUE(manager.start({binPath("servicemanager")}, socket));
    Daemon server;
    ASSERT_TRUE(server.start({binPath("fixture-service"), "echo", "a", "x.I", "echo", "b", "x.I"},
                             socket));
    testcommon::ChildProcess tool;
    ASSERT_TRUE(tool.start({"service", "list"},
                           {binPath("service"), {"SERVICEMANAGER_SOCKET=" + socket}, [] {
                                keepOnlyStandardDescriptors();
                                const rlimit four{4, 4};  // 0-2 and the manager's connection
                                setrlimit(RLIMIT_NOFILE, &four);
                            },
                            testcommon::ErrorStream::kPipe}));
    tool.readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    const int status = tool.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tool.output(), "Found 2 services:\n0\ta: []\n1\tb: []\n");
    const std::string line = "binder: cannot connect to a service: Too many open files\n";
    EXPECT_EQ(tool.errors(), line + line);
}

}  // namespace

namespace {

// ---- Attacks at scale: what one peer's misuse must not cost the owner ----

// The address a process connects to: a path, or an abstract name ('\0' first).
socklen_t unixAddress(const std::string& address, sockaddr_un* sun) {
    *sun = sockaddr_un{};
    sun->sun_family = AF_UNIX;
    const bool abstract = !address.empty() && address[0] == '\0';
    memcpy(sun->sun_path, address.data(), std::min(address.size(), sizeof sun->sun_path - 1));
    return socklen_t(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
}

// Processes of the other user (65534) that connect to an address and close,
// again and again, as fast as they can, until stopped (and for twice the
// deadline at most). They count their connections in memory shared with the
// test, so that a test can tell the flood is on.
class Flooders {
public:
    Flooders(const std::vector<std::string>& addresses, int perAddress) {
        void* shared = mmap(nullptr, sizeof *mConnects, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return;
        mConnects = new (shared) std::atomic<long>(0);
        for (const std::string& address : addresses) {
            sockaddr_un sun;
            const socklen_t len = unixAddress(address, &sun);
            for (int i = 0; i < perAddress; ++i) {
                const pid_t pid = fork();
                if (pid == 0) flood(sun, len, mConnects);
                if (pid > 0) mPids.push_back(pid);
            }
        }
    }
    ~Flooders() {
        stop();
        if (mConnects != nullptr) munmap(mConnects, sizeof *mConnects);
    }
    Flooders(const Flooders&) = delete;
    Flooders& operator=(const Flooders&) = delete;

    size_t running() const { return mPids.size(); }
    long connects() const { return mConnects ? mConnects->load() : 0; }
    void stop() {
        for (pid_t pid : mPids) kill(pid, SIGKILL);
        for (pid_t pid : mPids) waitpid(pid, nullptr, 0);
        mPids.clear();
    }

private:
    [[noreturn]] static void flood(const sockaddr_un& sun, socklen_t len, std::atomic<long>* count) {
        if (!testcommon::becomeOtherUser()) _exit(126);
        const auto end = testcommon::Clock::now() + 2 * testcommon::kDeadline;
        while (testcommon::Clock::now() < end) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) _exit(1);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&sun), len) == 0) ++*count;
            close(fd);
        }
        _exit(0);
    }

    std::atomic<long>* mConnects = nullptr;
    std::vector<pid_t> mPids;
};

// Polls until done() or the deadline; done()'s last answer.
template <typename Done>
bool waitUntil(Done&& done) {
    const auto end = testcommon::Clock::now() + testcommon::kDeadline;
    while (!done()) {
        if (testcommon::Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// "Found N services:" and one line per service, as `service list` prints
// alpha and the fixture's --many group COUNT PREFIX echo x.I.
std::string listingOf(int count, const std::string& prefix) {
    std::string out = "Found " + std::to_string(count + 1) + " services:\n0\talpha: [x.IAlpha]\n";
    const int width = int(std::to_string(count - 1).size());
    for (int i = 0; i < count; ++i) {
        char index[16];
        snprintf(index, sizeof index, "%0*d", width, i);
        out += std::to_string(i + 1) + "\t" + prefix + index + ": [x.I]\n";
    }
    return out;
}

// Another user's processes that connect and close in a loop, against the
// manager and against a serving process at once (four each): the owner's
// check and its listing of 500 services (each a call to the flooded serving
// process) still complete, whole, within the tool's deadline. Accepting a
// refused connection is the cost, paid on the listening thread alone, beside
// the threads that serve the owner's connections, and no thread is started
// for a stranger.
TEST(HostileFlood, AnotherUsersConnectFloodCostsTheFlooderNotTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to flood as another user (uid 65534)";
    constexpr int kServices = 500;
    constexpr int kFloodersPerEndpoint = 4;
    raiseDescriptorLimit();
    Victims world(testcommon::Reach::kOtherUsers);  // the manager's socket within the flooders' reach
    ASSERT_TRUE(world.start(0, {"--many", std::to_string(kServices), "svc.", "echo", "x.I"}));
    const int managerThreads = threadCount(world.manager.pid());
    const int serverThreads = threadCount(world.fixture.pid());
    Flooders flood({world.socket, world.endpoint}, kFloodersPerEndpoint);
    ASSERT_EQ(flood.running(), 2u * kFloodersPerEndpoint);
    ASSERT_TRUE(waitUntil([&flood] { return flood.connects() > 1000; })) << "no flood";
    // A stranger is closed on the listening thread: it never has one of its own.
    EXPECT_LE(threadCount(world.manager.pid()), managerThreads);
    EXPECT_LE(threadCount(world.fixture.pid()), serverThreads);

    const Outcome check = runTool({"check", "alpha"}, world.socket);
    const Outcome list = runTool({"list"}, world.socket);
    const long connects = flood.connects();
    flood.stop();
    EXPECT_EQ(check.status, 0) << "check did not complete: " << check.err;
    EXPECT_EQ(check.out, "Service alpha: found\n");
    EXPECT_EQ(list.status, 0) << "list did not complete: " << list.err;
    EXPECT_TRUE(list.out == listingOf(kServices, "svc."))
        << "listed " << std::count(list.out.begin(), list.out.end(), '\n') << " lines";
    EXPECT_EQ(list.err, "");
    EXPECT_GT(connects, 2000) << "the flood was not on while the tool ran";
}

// Puts the connection in non-blocking mode and sends request after request
// until the peer takes no more (its replies go unread), 4 MiB at most.
bool pipelineUntilFull(RawConnection& c, const std::vector<uint8_t>& request) {
    fcntl(c.fd(), F_SETFL, fcntl(c.fd(), F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < (size_t(4) << 20)) {
        const ssize_t n = send(c.fd(), request.data() + sent % request.size(),
                               request.size() - sent % request.size(), MSG_NOSIGNAL);
        if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sent > 0;
        sent += size_t(n);
    }
    return true;
}

// Whether the peer has closed the connection (POLLHUP), waiting until end.
bool hungUpBy(const RawConnection& c, testcommon::Clock::time_point end) {
    for (;;) {
        pollfd p{c.fd(), POLLRDHUP, 0};
        if (poll(&p, 1, 10) > 0 && (p.revents & POLLHUP) != 0) return true;
        if (testcommon::Clock::now() >= end) return false;
    }
}

// Eighty of the owner's clients that pipeline requests with large replies and
// never read one: the manager's listing of 2000 long names, and a serving
// process's echo of 256 KiB. Each holds only its own thread: the owner's
// check and listing complete, the victim's threads and heap stay bounded,
// each stalled connection is closed once its reply has gone unread for the
// deadline, and then the victim is back at its threads and descriptors.
TEST(HostileStalls, ClientsThatNeverReadTheirRepliesCostOnlyTheirOwnConnections) {
    constexpr int kStalled = 80;
    constexpr int kServices = 2000;
    constexpr size_t kEchoBytes = 256 * 1024;
    const std::string prefix = std::string(100, 'n') + ".";  // a listing of about 430 KiB
    raiseDescriptorLimit();
    Victims world;
    ASSERT_TRUE(world.start(0, {"--many", std::to_string(kServices), prefix, "echo", "x.I"}));
    for (Victim v : {Victim::kManager, Victim::kServer}) {
        std::vector<uint8_t> body;
        if (v == Victim::kManager) {
            appendInt32(body, android::manager::kList);
        } else {
            appendInt32(body, int32_t(world.handle));
            appendInt32(body, 7);
            appendInt32(body, 0);
            body.resize(body.size() + kEchoBytes, 0x5a);
        }
        const std::vector<uint8_t> request = frame(body);
        const pid_t pid = world.pid(v);
        const int descriptors = openDescriptors(pid);
        const int threads = threadCount(pid);
        size_t replyBytes = 0;
        {
            RawConnection once(world.address(v));
            std::vector<uint8_t> answer;
            ASSERT_TRUE(once.sendBytes(request) &&
                        wire::recvFrame(once.fd(), wire::kMaxReply, &answer))
                << victimName(v);
            replyBytes = answer.size();
        }
        ASSERT_TRUE(settlesTo(pid, descriptors, threads)) << victimName(v);
        const long heap = world.heap(v);
        Held stalled;
        for (int i = 0; i < kStalled; ++i) {
            stalled.emplace_back(world.address(v));
            ASSERT_TRUE(stalled.back().ok() && pipelineUntilFull(stalled.back(), request))
                << victimName(v) << " " << i;
        }

        const Outcome check = runTool({"check", "alpha"}, world.socket);
        const Outcome list = runTool({"list"}, world.socket);
        EXPECT_EQ(check.status, 0) << victimName(v) << ": check did not complete";
        EXPECT_EQ(check.out, "Service alpha: found\n") << victimName(v);
        EXPECT_EQ(list.status, 0) << victimName(v) << ": list did not complete";
        EXPECT_EQ(list.out.rfind("Found " + std::to_string(kServices + 1) + " services:\n", 0), 0u)
            << victimName(v);
        // At most a thread per connection and a reply or two each, not one
        // held for every request sent.
        EXPECT_LE(threadCount(pid), threads + kStalled + 8) << victimName(v);
        // Each stalled connection holds its request's buffer (which doubles
        // as it grows: up to twice the request, and the first chunk of 4 KiB
        // at the least), the reply it is sending, and its records (under
        // 8 KiB); a second reply held for it already goes over.
        const long perStalled = 2 * long(std::max<size_t>(request.size(), 4096)) +
                                long(replyBytes) + 8 * 1024;
        const long heapDuring = world.heap(v);
        EXPECT_LE(heapDuring - heap, kStalled * perStalled)
            << victimName(v) << ": " << heap << " bytes -> " << heapDuring;

        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        int closed = 0;
        for (const RawConnection& c : stalled) closed += hungUpBy(c, end);
        EXPECT_EQ(closed, kStalled) << victimName(v) << ": stalled readers left open";
        stalled.clear();
        EXPECT_TRUE(settlesTo(pid, descriptors, threads))
            << victimName(v) << ": descriptors " << descriptors << " -> " << openDescriptors(pid)
            << ", threads " << threads << " -> " << threadCount(pid);
    }
}

// A reader that takes its reply slowly but steadily (8 KiB every 0.1 s, an
// echo of 640 KiB over some 8 s) gets all of it: the deadline is on each wait
// of the server's sends for the reader to take more, not on the whole reply.
TEST(HostileStalls, ASlowButSteadyReaderGetsItsWholeReply) {
    constexpr size_t kPiece = 8 * 1024;
    constexpr size_t kEchoBytes = 640 * 1024;
    Victims world;
    ASSERT_TRUE(world.start());
    std::vector<uint8_t> body;
    appendInt32(body, int32_t(world.handle));
    appendInt32(body, 7);
    appendInt32(body, 0);
    body.resize(body.size() + kEchoBytes, 0x5a);
    RawConnection c(world.endpoint);
    ASSERT_TRUE(c.ok() && c.sendBytes(frame(body)));
    const timeval wait{time_t(testcommon::kDeadline.count()), 0};
    ASSERT_EQ(setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    // The frame's length, the status, the code, then the data echoed.
    const size_t whole = 4 + 4 + 4 + (body.size() - 12);
    std::vector<uint8_t> piece(kPiece);
    size_t got = 0;
    while (got < whole) {
        const ssize_t n = recv(c.fd(), piece.data(), std::min(kPiece, whole - got), 0);
        if (n <= 0) break;
        got += size_t(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(got, whole) << "the reply was cut after " << got << " bytes";
}

// count of the owner's raw clients that pipeline request and never read a
// reply, returned once the victim is sending each its first (its bytes wait
// to be read).
Held stallReaders(const std::string& address, const std::vector<uint8_t>& request, int count) {
    Held stalled;
    for (int i = 0; i < count; ++i) {
        stalled.emplace_back(address);
        EXPECT_TRUE(stalled.back().ok() && pipelineUntilFull(stalled.back(), request)) << i;
    }
    const auto end = testcommon::Clock::now() + testcommon::kDeadline;
    for (const RawConnection& c : stalled) {
        pollfd p{c.fd(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - testcommon::Clock::now());
        EXPECT_EQ(poll(&p, 1, int(std::max<long>(left.count(), 0))), 1) << "no reply is being sent";
    }
    return stalled;
}

std::vector<uint8_t> listRequest() {
    std::vector<uint8_t> body;
    appendInt32(body, android::manager::kList);
    return frame(body);
}

// Eighty stalled readers of an 8 MB listing (4096 names of 1000 units): the
// manager holds the one listing they are all sent, not a copy each, so its
// heap grows by what their connections hold besides (their frames and
// records), far under the 80 listings of before; the owner's listing
// meanwhile is whole, and the heap is back afterwards.
TEST(HostileStalls, StalledReadersOfALargeListingShareOneCopy) {
    constexpr int kStalled = 80;
    constexpr int kServices = 4096;
    constexpr long kPerStalled = 64 * 1024;
    const std::string prefix = std::string(995, 'n') + ".";
    raiseDescriptorLimit();
    Victims world;
    ASSERT_TRUE(world.start(0, {"--many", std::to_string(kServices), prefix, "echo", "x.I"}));
    const pid_t pid = world.manager.pid();
    const int descriptors = openDescriptors(pid);
    const int threads = threadCount(pid);
    size_t listingBytes = 0;
    {
        RawConnection once(world.socket);
        std::vector<uint8_t> answer;
        ASSERT_TRUE(once.sendBytes(listRequest()) &&
                    wire::recvFrame(once.fd(), wire::kMaxReply, &answer));
        listingBytes = answer.size();
        ASSERT_GT(listingBytes, size_t(8000000));
    }
    ASSERT_TRUE(settlesTo(pid, descriptors, threads));
    const long before = world.heap(Victim::kManager);
    {
        Held stalled = stallReaders(world.socket, listRequest(), kStalled);
        const long during = world.heap(Victim::kManager);
        EXPECT_LE(during - before, long(listingBytes) + kStalled * kPerStalled)
            << before << " bytes -> " << during;
        const Outcome list = runTool({"list"}, world.socket);
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out.rfind("Found " + std::to_string(kServices + 1) + " services:\n", 0), 0u);
        EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), kServices + 2);
        EXPECT_EQ(list.err, "");
    }
    ASSERT_TRUE(settlesTo(pid, descriptors, threads));
    const long after = world.heap(Victim::kManager);
    EXPECT_LE(after - before, kPerStalled) << before << " bytes -> " << after;
}

// Eighty stalled readers of a listing of 2000 short names, the manager's
// address space capped at 400 MiB: the owner's listing during the stall is
// whole, with nothing said on standard error. The cap does not go with the
// sanitizers' shadow memory, so this runs in the normal build.
TEST(HostileStalls, StalledReadersLeaveTheOwnerItsListingUnderAnAddressSpaceCap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space cap leaves no room for the sanitizer's shadow";
#endif
    constexpr int kStalled = 80;
    constexpr int kServices = 2000;
    raiseDescriptorLimit();
    Victims world;
    ASSERT_TRUE(world.start(400 * 1024, {"--many", std::to_string(kServices), "svc.", "echo", "x.I"}));
    Held stalled = stallReaders(world.socket, listRequest(), kStalled);
    const Outcome list = runTool({"list"}, world.socket);
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(list.out == listingOf(kServices, "svc."))
        << "listed " << std::count(list.out.begin(), list.out.end(), '\n') << " lines";
    EXPECT_EQ(list.err, "");
}

// 400 connections that each begin a frame of 1 MiB and stop short of its
// end: what begun frames hold together is bounded (32 MiB), whatever their
// count, so the connections beyond it end; the owner is served meanwhile, and
// the heap is given back once they are gone. Manager and serving process alike.
TEST(HostileClaims, BegunFramesTogetherHoldABoundedHeap) {
    constexpr int kBegun = 400;
    constexpr long kBound = 32l << 20;
    constexpr long kPerConnection = 8 * 1024;
    raiseDescriptorLimit();
    std::vector<uint8_t> almost;
    appendInt32(almost, 1 << 20);
    almost.resize(almost.size() + (1 << 20) - 64, 0x5a);  // all but the last bytes
    for (Victim v : {Victim::kManager, Victim::kServer}) {
        Victims world;
        ASSERT_TRUE(world.start()) << victimName(v);
        const pid_t pid = world.pid(v);
        const int descriptors = openDescriptors(pid);
        const int threads = threadCount(pid);
        const long before = world.heap(v);
        {
            Held held;
            for (int i = 0; i < kBegun; ++i) {
                held.emplace_back(world.address(v));
                if (held.back().ok()) held.back().sendBytes(almost);  // ended ones fail part-way
            }
            EXPECT_TRUE(world.stillServes()) << victimName(v);
            const long during = world.heap(v);
            EXPECT_LE(during - before, kBound + kBegun * kPerConnection)
                << victimName(v) << ": " << before << " bytes -> " << during;
        }
        ASSERT_TRUE(settlesTo(pid, descriptors, threads)) << victimName(v);
        const long after = world.heap(v);
#if !defined(__SANITIZE_THREAD__)
        EXPECT_LE(after - before, 64 * 1024) << victimName(v) << ": " << before << " -> " << after;
#else
        // ThreadSanitizer's count of bytes in use stays about 1 MiB high now
        // and then after this flood (8 runs of 3,208), with every 1 MiB
        // buffer the server took given back, its threads and descriptors
        // where they were, and the figure the same half a second later. The
        // normal build's count, which judges it, never did (0 of 9,536).
        (void)after;
#endif
    }
}

// A manager, and a serving process of fixture-service words with a limit of
// descriptors.
struct FewDescriptors {
    TempDir dir;
    std::string socket = dir.path() + "/sm.sock";
    Daemon manager;
    Daemon server;
    bool start(std::vector<std::string> words, rlim_t descriptors) {
        words.insert(words.begin(), binPath("fixture-service"));
        return !dir.path().empty() && manager.start({binPath("servicemanager")}, socket) &&
               server.start(words, socket, [descriptors] {
                   const rlimit few{descriptors, descriptors};
                   setrlimit(RLIMIT_NOFILE, &few);
               });
    }
};

// Forty long-lived clients of a serving process with 64 descriptors (room for
// 32 connections), one after the other each having called it once and let
// the handle go: the connections they keep idle give way, so a fresh call
// still reaches it.
TEST(ClientConnections, ClientsThatLetTheirHandleGoLeaveTheServerRoom) {
    constexpr int kClients = 40;
    FewDescriptors world;
    ASSERT_TRUE(world.start({"echo", "e", "x.I"}, 64));
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    std::vector<pid_t> clients;
    int called = 0;
    std::string failures;  // client:status
    for (int i = 0; i < kClients; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("SERVICEMANAGER_SOCKET", world.socket.c_str(), 1);
            sp<IServiceManager> sm = defaultServiceManager();
            sp<IBinder> e = sm ? sm->checkService(String16("e")) : nullptr;
            Parcel data;
            Parcel reply;
            // 0 for a call answered, else what failed: 'm' no manager, 'e' no
            // service, or the call's status.
            const status_t status = sm == nullptr ? 'm' : e == nullptr ? 'e' : e->transact(7, data, &reply);
            const int32_t word = status;
            e.clear();
            if (write(ready[1], &word, sizeof word) != sizeof word) _exit(1);
            for (;;) pause();
        }
        clients.push_back(pid);
        int32_t status = -1;
        if (read(ready[0], &status, sizeof status) == sizeof status && status == OK) {
            ++called;
        } else {
            failures += " " + std::to_string(i) + ":" + std::to_string(status);
        }
    }
    close(ready[0]);
    close(ready[1]);
    const Outcome call = runTool({"call", "e", "7", "i32", "5"}, world.socket);
    for (pid_t pid : clients) kill(pid, SIGKILL);
    for (pid_t pid : clients) waitpid(pid, nullptr, 0);
    EXPECT_EQ(called, kClients) << failures;
    EXPECT_EQ(call.status, 0) << call.err;
    EXPECT_NE(call.out.find("00000007"), std::string::npos) << call.out;
}

// A serving process with 128 descriptors (room for 96 connections) and a
// service that never answers: twice 90 callers that call it and go away
// while the call hangs. Each hang-up frees its connection at once, so the
// process is back at its descriptors after each round, and its echo service
// still answers.
TEST(HostileHangUps, CallersThatGoAwayDuringAHangingCallFreeTheirConnections) {
    constexpr int kCallers = 90;
    FewDescriptors world;
    ASSERT_TRUE(world.start({"hang", "h", "x.IHang", "echo", "e", "x.I"}, 128));
    std::string endpoint;
    uint32_t hang = 0;
    ASSERT_TRUE(lookUpEndpoint(world.socket, "h", &endpoint, &hang));
    std::vector<uint8_t> body;
    appendInt32(body, int32_t(hang));
    appendInt32(body, 1);
    appendInt32(body, 0);
    const std::vector<uint8_t> call = frame(body);
    const auto echoAnswers = [&world] {
        const Outcome o = runTool({"call", "e", "7", "i32", "5"}, world.socket);
        return o.status == 0 && o.out.find("00000007") != std::string::npos;
    };
    ASSERT_TRUE(echoAnswers());
    const pid_t pid = world.server.pid();
    const int descriptors = openDescriptors(pid);

    for (int round = 0; round < 2; ++round) {
        const int threads = threadCount(pid);
        {
            Held callers;
            for (int i = 0; i < kCallers; ++i) {
                callers.emplace_back(endpoint);
                ASSERT_TRUE(callers.back().ok() && callers.back().sendBytes(call)) << round << " " << i;
            }
            // Every call is being answered: a thread each, that waits for ever
            // (the thread of its connection).
            ASSERT_TRUE(waitUntil([&] { return threadCount(pid) >= threads + kCallers - 1; }))
                << "round " << round << ": threads " << threads << " -> " << threadCount(pid);
        }
        EXPECT_TRUE(settlesTo(pid, descriptors, INT_MAX))
            << "round " << round << ": descriptors " << descriptors << " -> " << openDescriptors(pid);
        EXPECT_TRUE(echoAnswers()) << "round " << round;
    }
}

}  // namespace
