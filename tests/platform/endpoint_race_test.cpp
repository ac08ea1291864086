// Handles to one serving process share what they know of it: one thread
// takes new handles to a process while another's call to it breaks. Under
// ThreadSanitizer this shows any access to that shared state without the
// lock or order it needs; on any build, a process found dead stays dead.
#include "SocketProxy.h"
#include "child_process.h"
#include "daemon.h"
#include "temp_dir.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace android;
using testcommon::Daemon;
using testcommon::TempDir;

namespace {

TEST(SharedEndpoint, NewHandlesWhileACallToTheSameProcessBreaks) {
    TempDir dir;
    const std::string socket = dir.path() + "/sm.sock";
    setenv("SERVICEMANAGER_SOCKET", socket.c_str(), 1);
    Daemon manager;
    ASSERT_TRUE(manager.start({"servicemanager"}, socket)) << manager.error();
    Daemon server;
    ASSERT_TRUE(server.start({"fixture-service", "hang", "h", "x.I"}, socket)) << server.error();
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    sp<IBinder> hanging = sm->checkService(String16("h"));
    ASSERT_NE(hanging, nullptr);
    const std::string endpoint = static_cast<SocketProxy*>(hanging.get())->endpoint();

    std::atomic<bool> callEnded{false};
    status_t callStatus = OK;
    std::thread caller([&] {
        Parcel data;
        Parcel reply;
        callStatus = hanging->transact(IBinder::FIRST_CALL_TRANSACTION, data, &reply);
        callEnded = true;
    });
    // New handles to the server keep being taken while it ends and the
    // call breaks in the caller's thread.
    std::atomic<int> taken{0};
    std::thread taker([&] {
        const auto end = testcommon::Clock::now() + testcommon::kDeadline;
        while (!callEnded && testcommon::Clock::now() < end) {
            sp<IBinder> fresh(new SocketProxy(endpoint, 0, geteuid()));
            ++taken;
        }
    });
    const auto end = testcommon::Clock::now() + testcommon::kDeadline;
    while (taken < 100 && testcommon::Clock::now() < end) std::this_thread::yield();
    server.kill();
    caller.join();
    taker.join();
    EXPECT_EQ(callStatus, DEAD_OBJECT);

    // Gone, the process is dead to every handle, old and new.
    Parcel data;
    Parcel reply;
    EXPECT_EQ(hanging->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), DEAD_OBJECT);
    sp<IBinder> after(new SocketProxy(endpoint, 0, geteuid()));
    EXPECT_EQ(after->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), DEAD_OBJECT);
}

}  // namespace
