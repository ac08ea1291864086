// The service manager on the kernel's binder driver: requests that no client
// of the library sends are refused with a status, and the registry and the
// other services stay as they were; the registry's bounds; a context manager
// of another user is no manager. Runs where BINDER_DEVICE names a binder
// device (scripts/binder-vm.sh).
#include "child_process.h"
#include "descriptor_query.h"
#include "kernel/DriverSession.h"
#include "ManagerProtocol.h"
#include "other_user.h"
#include "tool_run.h"

#include <binder/Binder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace android;
using testcommon::binPath;
using testcommon::ChildProcess;
using testcommon::ErrorStream;
using testcommon::Outcome;
using testcommon::runProgram;

namespace {

bool onBinderDriver() {
    const char* device = getenv("BINDER_DEVICE");
    return device != nullptr && *device != '\0';
}

// A request's bytes and the offsets it lists as binder objects.
struct Request {
    std::vector<uint8_t> data;
    std::vector<binder_size_t> offsets;
};

Request nameThen(const char* name, const flat_binder_object* obj, binder_size_t shift) {
    Parcel p;
    p.writeString16(String16(name));
    Request r;
    if (obj != nullptr) {
        r.offsets.push_back(p.dataSize() + shift);
        p.write(obj, sizeof *obj);
    }
    r.data.assign(p.data(), p.data() + p.dataSize());
    return r;
}

flat_binder_object handleObject(uint32_t handle) {
    flat_binder_object obj;
    memset(&obj, 0, sizeof obj);
    obj.hdr.type = BINDER_TYPE_HANDLE;
    obj.handle = handle;
    return obj;
}

class KernelManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onBinderDriver()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
        mManager = std::make_unique<ChildProcess>(std::vector<std::string>{binPath("servicemanager")});
        ASSERT_TRUE(mManager->waitForLine("ready"));
        mFixture = std::make_unique<ChildProcess>(
            std::vector<std::string>{binPath("fixture-service"), "echo", "alpha", "x.IAlpha"});
        ASSERT_TRUE(mFixture->waitForLine("ready"));
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
    }

    void TearDown() override {
        mSm = nullptr;
        if (mFixture) mFixture->stop(SIGTERM);
        if (mManager) mManager->stop(SIGTERM);
    }

    String16 descriptorOfAlpha() { return queryDescriptor(mSm, "alpha"); }

    std::unique_ptr<ChildProcess> mManager;
    std::unique_ptr<ChildProcess> mFixture;
    sp<IServiceManager> mSm;
};

TEST_F(KernelManager, RefusesWhatNoClientSendsAndKeepsServing) {
    const flat_binder_object unknownHandle = handleObject(0x7fff0000);
    const struct {
        const char* name;
        uint32_t code;
        Request request;
        status_t status;
    } cases[] = {
        {"unknown code", 99, {}, UNKNOWN_TRANSACTION},
        {"check with a name longer than the data", android::manager::kCheck,
         {{0xff, 0xff, 0xff, 0x7f}, {}}, BAD_VALUE},
        {"check with no data", android::manager::kCheck, {}, BAD_VALUE},
        {"add without an object", android::manager::kAdd, nameThen("intruder", nullptr, 0), BAD_VALUE},
        {"add with no data", android::manager::kAdd, {}, BAD_VALUE},
        // The driver itself refuses these before the manager sees them.
        {"add listing an object where there is none", android::manager::kAdd,
         nameThen("intruder", &unknownHandle, 4), FAILED_TRANSACTION},
        {"add of a handle the sender does not hold", android::manager::kAdd,
         nameThen("intruder", &unknownHandle, 0), FAILED_TRANSACTION},
    };
    for (const auto& c : cases) {
        kernel::Received reply;
        const status_t status = kernel::transactHandle(
            0, c.code, c.request.data.data(), c.request.data.size(), c.request.offsets.data(),
            c.request.offsets.size(), &reply, false);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(descriptorOfAlpha(), String16("x.IAlpha")) << c.name;
        Vector<String16> names = mSm->listServices();
        ASSERT_EQ(names.size(), 1u) << c.name;
        EXPECT_EQ(names[0], String16("alpha")) << c.name;
    }
}

// A handle the client holds may be registered under another name; it is
// the same service, and it goes with its process.
TEST_F(KernelManager, AHandleRegisteredAgainIsTheSameServiceAndGoesWithItsProcess) {
    sp<IBinder> alpha = mSm->checkService(String16("alpha"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(mSm->addService(String16("again"), alpha), OK);
    sp<IBinder> again = mSm->checkService(String16("again"));
    ASSERT_NE(again, nullptr);
    Parcel data;
    Parcel reply;
    ASSERT_EQ(again->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), OK);
    EXPECT_EQ(reply.readString16(), String16("x.IAlpha"));

    mFixture->stop(SIGKILL);
    const auto end = testcommon::Clock::now() + testcommon::kDeadline;
    while (testcommon::Clock::now() < end && !mSm->listServices().isEmpty()) {
    }
    EXPECT_TRUE(mSm->listServices().isEmpty());
    Parcel after;
    EXPECT_EQ(again->transact(IBinder::INTERFACE_TRANSACTION, data, &after), DEAD_OBJECT);
}

// A listing reaches its client as one reply in the client's mapping: the
// registry keeps it within half of that, besides the bound on a name, and
// refuses a new name beyond them. A name already there may be registered
// again.
TEST_F(KernelManager, RegistrationsBeyondTheListingBoundAreRefused) {
    sp<IBinder> service(new BBinder());
    EXPECT_EQ(mSm->addService(String16(std::string(1025, 'x').c_str()), service), BAD_VALUE);
    auto longName = [](size_t i) {
        std::string name(1024, 'x');
        name.replace(0, 4, std::to_string(1000 + i));
        return String16(name.c_str());
    };
    size_t added = 0;
    status_t status = OK;
    while (added < 1000 && (status = mSm->addService(longName(added), service)) == OK) ++added;
    EXPECT_EQ(status, NO_MEMORY) << added << " names of 1024 units registered";
    EXPECT_EQ(mSm->addService(longName(0), service), OK);
    EXPECT_EQ(mSm->listServices().size(), added + 1);  // and alpha
    EXPECT_EQ(descriptorOfAlpha(), String16("x.IAlpha"));
}

// Runs servicemanager as another user on device until it ends or says ready.
std::unique_ptr<ChildProcess> otherUsersManager(const testcommon::ReachableCopies& bin,
                                                const std::string& device) {
    auto manager = std::make_unique<ChildProcess>();
    ChildProcess::Options options{bin.path("servicemanager"), {"BINDER_DEVICE=" + device}, [] {
                                      if (!testcommon::becomeOtherUser()) _exit(126);
                                  },
                                  ErrorStream::kPipe, bin.reportFolder()};
    if (!manager->start({"servicemanager"}, options)) return nullptr;
    return manager;
}

// The driver gives a device's context to one user for as long as it is
// loaded: once this user's manager has had it, another user's manager is
// refused, and says so.
TEST(KernelManagerOfAnotherUser, IsRefusedTheDeviceThisUsersManagerHad) {
    if (!onBinderDriver()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string device = getenv("BINDER_DEVICE");
    {
        ChildProcess ours({binPath("servicemanager")});
        ASSERT_TRUE(ours.waitForLine("ready"));
        EXPECT_EQ(ours.stop(SIGTERM), 0);
    }
    testcommon::ReachableCopies bin({"servicemanager"});
    ASSERT_TRUE(bin.ok());
    auto theirs = otherUsersManager(bin, device);
    ASSERT_NE(theirs, nullptr);
    theirs->readOutput(testcommon::Clock::now() + testcommon::kDeadline);
    const int status = theirs->waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(theirs->output(), "");
    EXPECT_EQ(theirs->errors(), "servicemanager: cannot become the context manager of " + device +
                                    ": Operation not permitted\n");
    ChildProcess again({binPath("servicemanager")});
    EXPECT_TRUE(again.waitForLine("ready"));
}

// On a device another user's manager had first, this user's programs find no
// manager: the tool says whose it is, and a service does not register.
// Needs a second device that this user's managers leave alone, named by
// ZILODEC_SPARE_BINDER_DEVICE (the guest of scripts/binder-vm.sh has one).
TEST(KernelManagerOfAnotherUser, FirstOnADeviceIsNoManagerForThisUser) {
    const char* spare = getenv("ZILODEC_SPARE_BINDER_DEVICE");
    if (spare == nullptr || *spare == '\0') GTEST_SKIP() << "needs ZILODEC_SPARE_BINDER_DEVICE";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string device = spare;
    testcommon::ReachableCopies bin({"servicemanager"});
    ASSERT_TRUE(bin.ok());
    auto theirs = otherUsersManager(bin, device);
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(theirs->waitForLine("ready")) << theirs->errors();

    const std::vector<std::string> env = {"BINDER_DEVICE=" + device};
    const Outcome tool = runProgram({"service", "list"}, {binPath("service"), env, nullptr, ErrorStream::kPipe});
    EXPECT_EQ(tool.status, 20);
    EXPECT_EQ(tool.out, "");
    EXPECT_EQ(tool.err, "binder: " + device + " is served by uid " + std::to_string(testcommon::kOtherUser) +
                            ", not this user or root\nservice: Unable to get default service manager!\n");
    const Outcome fixture = runProgram({binPath("fixture-service"), "echo", "alpha", "x.IAlpha"},
                                       {"", env, nullptr, ErrorStream::kPipe});
    EXPECT_EQ(fixture.status, 1);
    EXPECT_EQ(fixture.out, "");  // never "ready"
    EXPECT_NE(fixture.err.find("no service manager"), std::string::npos) << fixture.err;
    EXPECT_EQ(theirs->stop(SIGTERM), 0);
}

// Daemons waiting on a manager that does not answer (stopped, so that it
// holds the device and answers nobody) end on a stop signal with status 0:
// a second manager, and a fixture asking it to register. The stopped one
// leads a process group of its own (see StoppedServiceManager).
TEST(KernelManagerStart, StopSignalsEndDaemonsWaitingOnAManagerThatDoesNotAnswer) {
    if (!onBinderDriver()) GTEST_SKIP() << "needs the kernel's binder driver (BINDER_DEVICE)";
    const std::string device = getenv("BINDER_DEVICE");
    for (int sig : {SIGTERM, SIGINT}) {
        ChildProcess stopped({binPath("servicemanager")}, [] { setpgid(0, 0); });
        ASSERT_TRUE(stopped.waitForLine("ready")) << sig;
        stopped.signal(SIGSTOP);
        const std::vector<std::vector<std::string>> waiting = {
            {binPath("servicemanager")},
            {binPath("fixture-service"), "echo", "a", "x.I"},
        };
        for (const auto& argv : waiting) {
            ChildProcess daemon;
            ASSERT_TRUE(daemon.start(argv, {"", {}, nullptr, ErrorStream::kPipe})) << argv[0];
            ASSERT_TRUE(testcommon::waitForOpenFile(daemon.pid(), device)) << argv[0];
            const int status = daemon.stop(sig);
            ASSERT_TRUE(WIFEXITED(status)) << argv[0] << " " << sig << ": " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0) << argv[0] << " " << sig;
        }
        stopped.signal(SIGCONT);
        EXPECT_EQ(stopped.stop(SIGTERM), 0) << sig;
    }
}

}  // namespace
