// Hostile clients of the kernel's binder driver, against the real service
// manager and a serving process (fixture-service): malformed transactions,
// clients that die in the middle of their calls, a flood while the owner
// lists, and registrants killed with their adds in flight. The manager and
// the services go on, nothing registered is lost, nothing of a dead process
// stays listed, and their descriptors, threads and memory stay where they
// were. And a hostile manager: the tool's lookups against replies of raw
// bytes. Runs where BINDER_DEVICE names a binder device (scripts/binder-vm.sh).
#include "raw_driver.h"
#include "reliability_world.h"

#include "ManagerProtocol.h"

#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace android;
using namespace reliability;
using testcommon::ChildProcess;
using testcommon::Clock;
using testcommon::kDeadline;

namespace {

using Names = std::vector<std::u16string>;

constexpr uint32_t kCheck = android::manager::kCheck;
constexpr uint32_t kList = android::manager::kList;
constexpr uint32_t kAdd = android::manager::kAdd;
constexpr uint32_t kPing = android::manager::kPing;
// The loopers the driver may ask a process of the stand-in to start (15),
// the looper that serves first, the main thread and the stop-signal thread.
constexpr int kThreadRoom = 15 + 3;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers hold freed memory on purpose, and their own allocator is
// not glibc's: resident memory and the heap's report tell nothing there.
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif
// What a daemon's heap may hold more after requests that leak nothing: what
// each of its (at most 5) loopers keeps of its last reply until its next (up
// to a small listing's 256 bytes with its allocation's overhead: 2176 bytes
// against 2048 once on arm64, after a flood of listings), and the state of
// each looper the driver started since (about 1 kB).
long heapRoom(int newLoopers) {
    constexpr long kKeptReplies = 5 * 256;
    constexpr long kPerLooper = 1536;
    return kKeptReplies + kPerLooper * newLoopers;
}

// What a case expects back: a reply with this status word, or the driver's
// refusal of the transaction itself.
struct Expect {
    uint32_t kind;
    int32_t status;
};
constexpr Expect replied(int32_t status) { return {BR_REPLY, status}; }
constexpr Expect kRefusedByDriver = {BR_FAILED_REPLY, 0};

RawRequest words(std::initializer_list<uint32_t> values) {
    RawRequest r;
    for (uint32_t v : values) appendWord(r.data, v);
    return r;
}

RawRequest withObjects(RawRequest r, const std::vector<flat_binder_object>& objects) {
    for (const auto& obj : objects) appendObject(r, obj);
    return r;
}

flat_binder_object descriptorObject(int fd) {
    flat_binder_object obj{};
    obj.hdr.type = BINDER_TYPE_FD;
    obj.handle = uint32_t(fd);
    return obj;
}

flat_binder_object unknownObject() {
    flat_binder_object obj{};
    obj.hdr.type = 0x7a7a7a7a;
    return obj;
}

// A manager and a fixture process serving alpha (echo) and beta (fail), as
// real processes on the driver, and the owner's view of the registry.
class HostileDriver : public ::testing::Test {
protected:
    void SetUp() override {
        if (binderDevice().empty()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
        ChildProcess::Options options;
        options.environment = kOneHeap;
        mManager = std::make_unique<ChildProcess>();
        ASSERT_TRUE(mManager->start({binPath("servicemanager")}, options));
        ASSERT_TRUE(mManager->waitForLine("ready"));
        mFixture = std::make_unique<ChildProcess>();
        ASSERT_TRUE(mFixture->start(
            {binPath("fixture-service"), "echo", "alpha", "x.IAlpha", "fail", "beta", "x.IBeta"},
            options));
        ASSERT_TRUE(mFixture->waitForLine("ready"));
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
        ASSERT_TRUE(registryIs({u"alpha", u"beta"}));
    }

    void TearDown() override {
        mSm = nullptr;
        if (mFixture) {
            EXPECT_EQ(mFixture->stop(SIGTERM), 0) << "fixture-service";
        }
        if (mManager) {
            EXPECT_EQ(mManager->stop(SIGTERM), 0) << "servicemanager";
        }
    }

    Names listed() {
        Names names;
        const Vector<String16> all = mSm->listServices();
        for (size_t i = 0; i < all.size(); ++i) names.emplace_back(all[i].c_str(), all[i].size());
        return names;
    }

    // The listing is exactly names (in order), at once or, after a death,
    // within the deadline.
    bool registryIs(const Names& names) {
        const auto end = Clock::now() + kDeadline;
        do {
            if (listed() == names) return true;
        } while (Clock::now() < end);
        return false;
    }

    // alpha still answers its descriptor query and echoes, beta still fails.
    void servicesAnswer(const std::string& after) {
        sp<IBinder> alpha = mSm->checkService(String16("alpha"));
        ASSERT_NE(alpha, nullptr) << after;
        Parcel data;
        Parcel reply;
        ASSERT_EQ(alpha->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), OK) << after;
        EXPECT_EQ(reply.readString16(), String16("x.IAlpha")) << after;
        Parcel echo;
        echo.writeInt32(42);
        Parcel echoed;
        ASSERT_EQ(alpha->transact(9, echo, &echoed), OK) << after;
        EXPECT_EQ(echoed.readInt32(), 9) << after;
        EXPECT_EQ(echoed.readInt32(), 42) << after;
        sp<IBinder> beta = mSm->checkService(String16("beta"));
        ASSERT_NE(beta, nullptr) << after;
        Parcel failed;
        EXPECT_EQ(beta->transact(9, echo, &failed), -74) << after;
    }

    std::unique_ptr<ChildProcess> mManager;
    std::unique_ptr<ChildProcess> mFixture;
    sp<IServiceManager> mSm;
};

// One row: a transaction to the manager (handle 0) or to alpha.
struct Case {
    const char* name;
    bool toManager;
    uint32_t code;
    RawRequest request;
    Expect expect;
};

std::vector<Case> malformedCases(RawDriver& raw, uint32_t alpha) {
    const flat_binder_object ours = raw.localObject();
    RawRequest offsetPastTheData = words({5, 'a', 0});
    offsetPastTheData.offsets.push_back(64);
    RawRequest offsetOutOfLine = withObjects(nameRequest(u"x"), {ours});
    offsetOutOfLine.offsets[0] += 2;
    return {
        // The manager: every one refused with a status, nothing registered.
        {"unknown code 0", true, 0, {}, replied(UNKNOWN_TRANSACTION)},
        {"unknown code 2^32-1", true, 0xffffffffu, words({1, 2, 3}), replied(UNKNOWN_TRANSACTION)},
        {"interface query", true, IBinder::INTERFACE_TRANSACTION, {}, replied(UNKNOWN_TRANSACTION)},
        {"check of two bytes", true, kCheck, {{0x05, 0x00}, {}}, replied(BAD_VALUE)},
        {"check, a name cut short", true, kCheck, words({10, 0x00620061}), replied(BAD_VALUE)},
        {"check, length 2^31-1", true, kCheck, words({0x7fffffffu, 0x00620061, 0}), replied(BAD_VALUE)},
        {"check, length 2^31", true, kCheck, words({0x80000000u, 0x00620061, 0}), replied(BAD_VALUE)},
        {"check, length 2^32-2", true, kCheck, words({0xfffffffeu, 0x00620061, 0}), replied(BAD_VALUE)},
        {"add, length 2^31-2 before an object", true, kAdd,
         withObjects(words({0x7ffffffeu}), {ours}), replied(BAD_VALUE)},
        {"add of a name alone", true, kAdd, nameRequest(u"intruder"), replied(BAD_VALUE)},
        {"add with two objects", true, kAdd, withObjects(nameRequest(u"intruder"), {ours, ours}),
         replied(BAD_VALUE)},
        {"add of handle 0, which no client holds", true, kAdd,
         nameAndObject(u"intruder", handleObject(0)), kRefusedByDriver},
        {"add with a descriptor", true, kAdd, nameAndObject(u"intruder", descriptorObject(0)),
         kRefusedByDriver},
        {"add with an object of no known type", true, kAdd,
         nameAndObject(u"intruder", unknownObject()), kRefusedByDriver},
        {"add, an offset past the data", true, kAdd, offsetPastTheData, kRefusedByDriver},
        {"add, an offset inside the name", true, kAdd, offsetOutOfLine, kRefusedByDriver},
        {"ping with an object", true, kPing, withObjects({}, {ours}), replied(OK)},
        {"list with an object", true, kList, withObjects(words({1}), {ours}), replied(OK)},
        {"check of alpha with an object", true, kCheck, withObjects(nameRequest(u"alpha"), {ours}),
         replied(OK)},
        {"check of alpha with alpha's handle", true, kCheck,
         withObjects(nameRequest(u"alpha"), {handleObject(alpha)}), replied(OK)},
        // alpha (echo): the data is only bytes to it, the driver refuses what
        // it cannot carry.
        {"echo of nothing", false, 0xffffffffu, {}, replied(OK)},
        {"interface query with a length of 2^31", false, IBinder::INTERFACE_TRANSACTION,
         words({0x80000000u, 1}), replied(OK)},
        {"echo of an object of ours", false, 7, withObjects(words({1}), {ours}), replied(OK)},
        {"echo of alpha's own handle", false, 7, withObjects({}, {handleObject(alpha)}), replied(OK)},
        {"echo of handle 0, which no client holds", false, 7, withObjects({}, {handleObject(0)}),
         kRefusedByDriver},
        {"echo of a descriptor", false, 7, withObjects({}, {descriptorObject(0)}), kRefusedByDriver},
        {"echo of an object of no known type", false, 7, withObjects({}, {unknownObject()}),
         kRefusedByDriver},
        {"echo with an offset past the data", false, 7, offsetPastTheData, kRefusedByDriver},
    };
}

// Every malformed transaction gets its answer, the registry and both services
// stay as they were, and rounds of them leave the manager's and the
// fixture's descriptors, threads and heap where the first round left them.
TEST_F(HostileDriver, MalformedTransactionsChangeNothingAndLeakNothing) {
    RawDriver raw(binderDevice());
    ASSERT_TRUE(raw.ok());
    const uint32_t alpha = raw.lookUp(u"alpha");
    ASSERT_NE(alpha, 0u);
    const std::vector<Case> cases = malformedCases(raw, alpha);
    const pid_t manager = mManager->pid();
    const pid_t fixture = mFixture->pid();
    int managerFds = 0, fixtureFds = 0;
    int managerThreads = 0, fixtureThreads = 0;
    long managerHeap = 0, fixtureHeap = 0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        for (const Case& c : cases) {
            RawReply reply;
            ASSERT_TRUE(raw.transact(c.toManager ? 0 : alpha, c.code, c.request, 0, &reply)) << c.name;
            EXPECT_EQ(reply.kind, c.expect.kind) << c.name;
            if (c.expect.kind == BR_REPLY) {
                EXPECT_EQ(reply.status, c.expect.status) << c.name;
            }
            if (round == 0) {
                ASSERT_TRUE(registryIs({u"alpha", u"beta"})) << c.name;
                servicesAnswer(c.name);
            }
        }
        if (round == 0) {
            managerFds = openDescriptors(manager);
            fixtureFds = openDescriptors(fixture);
            managerThreads = threadCount(manager);
            fixtureThreads = threadCount(fixture);
            managerHeap = heapInUse(*mManager);
            fixtureHeap = heapInUse(*mFixture);
        }
    }
    EXPECT_TRUE(registryIs({u"alpha", u"beta"}));
    servicesAnswer("all rounds");
    EXPECT_EQ(openDescriptors(manager), managerFds);
    EXPECT_EQ(openDescriptors(fixture), fixtureFds);
    EXPECT_LE(threadCount(manager), kThreadRoom);
    EXPECT_LE(threadCount(fixture), kThreadRoom);
    // The later rounds cost nothing more than the first, less what the
    // heap's room allows (above). A block of malloc's (32 bytes at the least)
    // leaked by every malformed transaction that reaches a daemon would cost
    // far more: the fixture, reached by the fewest, takes 4 kinds in each of
    // 39 rounds.
    if (kMemoryJudged) {
        const long managerRoom = heapRoom(threadCount(manager) - managerThreads);
        const long fixtureRoom = heapRoom(threadCount(fixture) - fixtureThreads);
        EXPECT_LE(heapInUse(*mManager) - managerHeap, managerRoom) << managerHeap << " bytes after the first round";
        EXPECT_LE(heapInUse(*mFixture) - fixtureHeap, fixtureRoom) << fixtureHeap << " bytes after the first round";
    }
}

// Clients that end with their calls under way: processes killed while their
// threads call the manager and alpha, and clients that hand the driver a
// call and close the device at once. The manager and alpha answer the rest
// as before, the registry is whole, nothing is left behind.
TEST_F(HostileDriver, ClientsDyingMidCallLeaveEverythingWhole) {
    const pid_t manager = mManager->pid();
    const pid_t fixture = mFixture->pid();
    servicesAnswer("before");
    const int managerFds = openDescriptors(manager);
    const int fixtureFds = openDescriptors(fixture);
    const struct {
        const char* target;
        uint32_t code;
    } callers[] = {{"-", kList}, {"-", kCheck}, {"alpha", 7}, {"beta", 7}};
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& c : callers) {
            ChildProcess peer({binPath("hostile-driver-peer"), "call", c.target,
                               std::to_string(c.code), "4"});
            ASSERT_TRUE(peer.waitForLine("ready")) << c.target << " " << c.code;
            peer.stop(SIGKILL);
        }
        for (int i = 0; i < 50; ++i) {
            RawDriver gone(binderDevice());
            ASSERT_TRUE(gone.ok());
            const uint32_t handle = round % 2 == 0 ? 0 : gone.lookUp(u"alpha");
            ASSERT_TRUE(gone.sendOnly(handle, handle == 0 ? kCheck : 7, nameRequest(u"alpha"), 0));
        }
        ASSERT_TRUE(registryIs({u"alpha", u"beta"})) << "round " << round;
        servicesAnswer("round " + std::to_string(round));
    }
    EXPECT_TRUE(settlesTo(manager, managerFds, kThreadRoom));
    EXPECT_TRUE(settlesTo(fixture, fixtureFds, kThreadRoom));
}

// Threads of their own processes flood the manager with every kind of
// request, one-way ones too, while the owner lists: every listing is whole,
// and the manager is back at its descriptors after, and at its heap but for
// the loopers the flood made the driver start.
TEST_F(HostileDriver, AFloodWhileTheOwnerListsHoldsUpNothing) {
    const pid_t manager = mManager->pid();
    const int managerFds = openDescriptors(manager);
    const int managerThreads = threadCount(manager);
    const long managerHeap = kMemoryJudged ? heapInUse(*mManager) : 0;
    constexpr int kFlooders = 4;
    constexpr int kRequestsEach = 2000;
    std::atomic<int> running{kFlooders};
    std::atomic<int> failures{0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f) {
        flooders.emplace_back([&, f] {
            RawDriver raw(binderDevice());
            const RawRequest check = nameRequest(u"alpha");
            for (int i = 0; raw.ok() && i < kRequestsEach; ++i) {
                const uint32_t codes[] = {kList, kCheck, 77, kPing};
                const uint32_t flags = (i + f) % 3 == 0 ? TF_ONE_WAY : 0;
                RawReply reply;
                if (!raw.transact(0, codes[i % 4], check, flags, &reply)) failures++;
            }
            if (!raw.ok()) failures++;
            running--;
        });
    }
    int listings = 0;
    while (running > 0 || listings == 0) {
        EXPECT_EQ(listed(), (Names{u"alpha", u"beta"})) << "listing " << listings;
        ++listings;
    }
    for (auto& t : flooders) t.join();
    EXPECT_EQ(failures, 0);
    const testcommon::Outcome tool = testcommon::runTool({"list"}, "");
    EXPECT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(tool.out, "Found 2 services:\n0\talpha: [x.IAlpha]\n1\tbeta: [x.IBeta]\n");
    servicesAnswer("the flood");
    EXPECT_TRUE(settlesTo(manager, managerFds, kThreadRoom));
    if (kMemoryJudged) {
        // A block leaked by each of the 8000 requests would cost 256 kB at
        // the least.
        const int loopers = threadCount(manager) - managerThreads;
        EXPECT_LE(heapInUse(*mManager) - managerHeap, heapRoom(loopers))
            << managerHeap << " bytes before, " << loopers << " loopers more";
    }
}

Names withPrefix(const Names& names, const std::u16string& prefix) {
    Names out;
    for (const auto& n : names) {
        if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    }
    return out;
}

std::string narrow(const Names& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : " ") + std::string(n.begin(), n.end());
    return s;
}

// A registrant killed while its adds are in flight (16 threads adding at
// once): the manager may take the death notice and an add of the same
// process on two loopers at once, in either order. However they fall, once
// the process is gone none of its names is listed, round after round, and
// the fixture's stay.
TEST_F(HostileDriver, RegistrantsKilledWithAddsInFlightLeaveNoName) {
    constexpr int kRounds = 100;
    const int managerFds = openDescriptors(mManager->pid());
    for (int round = 0; round < kRounds; ++round) {
        const std::string prefix = "dying" + std::to_string(round);
        const std::u16string prefix16(prefix.begin(), prefix.end());
        ChildProcess peer({binPath("hostile-driver-peer"), "register", prefix, "16"});
        ASSERT_TRUE(peer.waitForLine("ready")) << "round " << round;
        // Killed once it has registered a few names: adds are under way.
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end && withPrefix(listed(), prefix16).size() < 8) {
        }
        peer.stop(SIGKILL);
        Names left;
        const auto gone = Clock::now() + kDeadline;
        do {
            left = withPrefix(listed(), prefix16);
        } while (!left.empty() && Clock::now() < gone);
        ASSERT_TRUE(left.empty()) << "round " << round << ": still listed after the registrant died: "
                                  << narrow(left);
    }
    EXPECT_TRUE(registryIs({u"alpha", u"beta"}));
    servicesAnswer("the rounds");
    EXPECT_TRUE(settlesTo(mManager->pid(), managerFds, kThreadRoom));
}

// Lookups of a server's names, from other processes, while it dies: each is
// answered, found or not, while the manager forgets the names and lets
// their handle go (a reply naming a handle the manager has let go meanwhile
// would be refused by the driver).
TEST_F(HostileDriver, LookupsOfADyingServersNamesAreEachAnswered) {
    constexpr int kRounds = 20;
    constexpr int kLookers = 3;
    constexpr int kNames = 16;
    for (int round = 0; round < kRounds; ++round) {
        const std::string prefix = "going" + std::to_string(round) + ".";
        ChildProcess server({binPath("fixture-service"), "--many", std::to_string(kNames), prefix,
                             "echo", "x.IGoing"});
        ASSERT_TRUE(server.waitForLine("ready")) << "round " << round;
        std::atomic<bool> stop{false};
        std::atomic<int> unanswered{0};
        std::vector<std::thread> lookers;
        for (int i = 0; i < kLookers; ++i) {
            lookers.emplace_back([&] {
                RawDriver raw(binderDevice());
                for (int n = 0; !stop; n = (n + 1) % kNames) {
                    const std::string name = prefix + (n < 10 ? "0" : "") + std::to_string(n);
                    RawReply reply;
                    const bool sent = raw.transact(
                        0, kCheck, nameRequest(std::u16string(name.begin(), name.end())), 0, &reply);
                    if (!sent || reply.kind != BR_REPLY || reply.status != 0) ++unanswered;
                }
            });
        }
        server.stop(SIGKILL);
        const std::u16string prefix16(prefix.begin(), prefix.end());
        const auto gone = Clock::now() + kDeadline;
        while (!withPrefix(listed(), prefix16).empty() && Clock::now() < gone) {
        }
        stop = true;
        for (std::thread& looker : lookers) looker.join();
        ASSERT_EQ(unanswered, 0) << "round " << round << ": lookups not answered";
        ASSERT_TRUE(withPrefix(listed(), prefix16).empty()) << "round " << round;
    }
    servicesAnswer("the rounds");
}

// This process as the device's context manager, on a looper thread of its
// own: a lookup gets the reply the test has set, every other two-way request
// (the client's ping) an empty one.
class RawManager {
public:
    explicit RawManager(const std::string& device) : mDevice(device), mDriver(device) {
        // The driver lets the context of a manager that has just ended go a
        // moment after its process is gone.
        const auto end = Clock::now() + kDeadline;
        while (mDriver.ok() && !(mClaimed = mDriver.becomeContextManager()) && errno == EBUSY &&
               Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!mClaimed) {
            mError = errno;
            return;
        }
        mLooper = std::thread([this] {
            mDriver.serve([this](uint32_t code) {
                std::lock_guard<std::mutex> hold(mLock);
                return code == kCheck ? mLookupReply : RawRequest();
            });
        });
    }

    ~RawManager() {
        if (!mLooper.joinable()) return;
        // A one-way transaction ends the looper; the driver takes none for
        // the context manager from its own process.
        const pid_t waker = fork();
        if (waker == 0) {
            RawDriver driver(mDevice);
            RawReply reply;
            const bool sent = driver.ok() && driver.transact(0, 0, {}, TF_ONE_WAY, &reply);
            _exit(sent && reply.kind == 0 ? 0 : 1);
        }
        int status = -1;
        EXPECT_EQ(waker > 0 ? waitpid(waker, &status, 0) : -1, waker);
        EXPECT_EQ(status, 0) << "the looper's waker";
        if (status == 0) mLooper.join();
        else mLooper.detach();
    }

    RawManager(const RawManager&) = delete;
    RawManager& operator=(const RawManager&) = delete;

    bool ok() const { return mClaimed; }
    int error() const { return mError; }
    flat_binder_object object() { return mDriver.localObject(); }
    void answerLookupsWith(const RawRequest& reply) {
        std::lock_guard<std::mutex> hold(mLock);
        mLookupReply = reply;
    }

private:
    const std::string mDevice;
    RawDriver mDriver;
    bool mClaimed = false;
    int mError = 0;
    std::mutex mLock;
    RawRequest mLookupReply;
    std::thread mLooper;
};

// A lookup's reply is a found word, then the service's object when it is not
// zero: the whole word is read, whatever byte of it is set, and a reply that
// stops short of what it claims is malformed, said once, and no handle.
TEST(HostileDriverManager, LookupRepliesAreReadByTheirWholeFoundWord) {
    if (binderDevice().empty()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
    RawManager manager(binderDevice());
    ASSERT_TRUE(manager.ok()) << strerror(manager.error());
    const flat_binder_object ours = manager.object();
    RawRequest unlisted = words({1});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ours);
    unlisted.data.insert(unlisted.data.end(), bytes, bytes + sizeof ours);
    const std::string found = "Service alpha: found\n";
    const std::string notFound = "Service alpha: not found\n";
    const std::string malformed = "binder: cannot look up a service: the service manager's reply "
                                  "was malformed or refused by the driver\n";
    const struct {
        const char* name;
        RawRequest reply;
        std::string out;
        std::string err;
    } cases[] = {
        {"found 1, an object", withObjects(words({1}), {ours}), found, ""},
        {"found 0x100, an object", withObjects(words({0x100}), {ours}), found, ""},
        {"found 0x10000, an object", withObjects(words({0x10000}), {ours}), found, ""},
        {"found 0x1000000, an object", withObjects(words({0x1000000}), {ours}), found, ""},
        {"found 0", words({0}), notFound, ""},
        {"found 1 and nothing after it", words({1}), notFound, malformed},
        {"found 0x100 and nothing after it", words({0x100}), notFound, malformed},
        {"found 1, an object the offsets do not list", unlisted, notFound, malformed},
        {"an empty reply", {}, notFound, malformed},
        {"half a found word", {{1, 0}, {}}, notFound, malformed},
    };
    for (const auto& c : cases) {
        manager.answerLookupsWith(c.reply);
        const testcommon::Outcome tool = testcommon::runTool({"check", "alpha"}, "");
        EXPECT_EQ(tool.status, 0) << c.name;
        EXPECT_EQ(tool.out, c.out) << c.name;
        EXPECT_EQ(tool.err, c.err) << c.name;
    }
}

}  // namespace
