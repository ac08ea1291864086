// The service manager on the kernel's binder driver against requests that no
// client of the library sends: each is refused with a status, and the
// registry and the other services stay as they were. Runs where
// BINDER_DEVICE names a binder device (scripts/binder-vm.sh).
#include "child_process.h"
#include "kernel/DriverSession.h"
#include "kernel/ManagerProtocol.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace android;
using testcommon::binPath;
using testcommon::ChildProcess;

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

    String16 descriptorOfAlpha() {
        sp<IBinder> b = mSm->checkService(String16("alpha"));
        if (b == nullptr) return String16();
        Parcel data;
        Parcel reply;
        if (b->transact(IBinder::INTERFACE_TRANSACTION, data, &reply) != OK) return String16();
        return reply.readString16();
    }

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
        {"check with a name longer than the data", kernel::kManagerCheck,
         {{0xff, 0xff, 0xff, 0x7f}, {}}, BAD_VALUE},
        {"check with no data", kernel::kManagerCheck, {}, BAD_VALUE},
        {"add without an object", kernel::kManagerAdd, nameThen("intruder", nullptr, 0), BAD_VALUE},
        {"add with no data", kernel::kManagerAdd, {}, BAD_VALUE},
        // The driver itself refuses these before the manager sees them.
        {"add listing an object where there is none", kernel::kManagerAdd,
         nameThen("intruder", &unknownHandle, 4), FAILED_TRANSACTION},
        {"add of a handle the sender does not hold", kernel::kManagerAdd,
         nameThen("intruder", &unknownHandle, 0), FAILED_TRANSACTION},
    };
    for (const auto& c : cases) {
        kernel::Received reply;
        const status_t status = kernel::transactHandle(
            0, c.code, c.request.data.data(), c.request.data.size(), c.request.offsets.data(),
            c.request.offsets.size(), 0, &reply, false);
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

}  // namespace
