// The socket server in-process: a request whose handler never returns holds
// up no other connection; a client that hangs up while its request is
// answered loses its descriptor at once, and is reported closed only once the
// handler is done. Every wait is for a condition, within the one deadline.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FrameServer.h"
#include "Wire.h"
#include "child_process.h"

namespace {

using testcommon::Clock;

// A door that threads wait at until it opens.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mWaiting;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
        --mWaiting;
        ++mPassed;
    }
    // Waits until count threads wait at the gate, at most until end.
    bool waitForWaiting(int count, Clock::time_point end) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_until(lock, end, [this, count] { return mWaiting >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    int passed() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPassed;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mWaiting = 0;
    int mPassed = 0;
    bool mOpen = false;
};

// Lives as long as the process, as the server does.
struct World {
    Gate hang;  // where the request "hang" waits
    std::mutex mutex;
    int closedBeforeHangPassed = 0;
    int closedAfterHangPassed = 0;
    std::string address;
};

// Waits until the server has reported count connections closed in all.
bool waitForClosed(World* world, int count, Clock::time_point end) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(world->mutex);
            if (world->closedBeforeHangPassed + world->closedAfterHangPassed >= count) return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool sendText(int fd, const std::string& text) {
    return android::wire::sendFrame(fd, text.data(), text.size());
}

// A server of its own on a fresh abstract address: "hang" waits at world's
// gate, anything else is echoed.
World* serve() {
    auto* world = new World();
    std::random_device rd;
    world->address = std::string(1, '\0') + "zilodec-frame-test." + std::to_string(getpid()) +
                     "." + std::to_string(rd());
    const int listenFd = android::wire::listenUnix(world->address, 16);
    if (listenFd < 0) return nullptr;
    android::FrameHandlers handlers;
    handlers.answer = [world](const android::FramePeer&, const uint8_t* request, size_t len,
                              android::FrameReply* reply) {
        if (std::string(reinterpret_cast<const char*>(request), len) == "hang") world->hang.wait();
        reply->bytes.assign(request, request + len);
        return true;
    };
    handlers.closed = [world](const android::FramePeer&) {
        const bool passed = world->hang.passed() > 0;
        std::lock_guard<std::mutex> lock(world->mutex);
        ++(passed ? world->closedAfterHangPassed : world->closedBeforeHangPassed);
    };
    if (!android::startFrameServer(listenFd, std::move(handlers), false)) {
        return nullptr;
    }
    return world;
}

// A connection whose reads give up at end.
int connectTo(const std::string& address, Clock::time_point end) {
    const int fd = android::wire::connectUnix(address);
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
    const timeval wait{time_t(left.count() / 1000000), suseconds_t(left.count() % 1000000)};
    if (fd >= 0 && left.count() > 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

int ownDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n - 3;  // ".", ".." and the one opendir holds
}

// A client gone while its handler runs: the server closes its end at once (the
// process is back at its descriptors while the handler still waits), and
// reports the connection closed only after the handler has returned, so that
// whatever the request did is undone after it, never before.
TEST(FrameServer, AHangUpDuringARequestFreesTheDescriptorAtOnce) {
    const auto end = Clock::now() + testcommon::kDeadline;
    World* world = serve();
    ASSERT_NE(world, nullptr);
    constexpr int kCallers = 20;
    const int before = ownDescriptors();
    std::vector<int> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(connectTo(world->address, end));
        ASSERT_GE(callers.back(), 0);
        ASSERT_TRUE(sendText(callers.back(), "hang"));
    }
    ASSERT_TRUE(world->hang.waitForWaiting(kCallers, end));
    for (int fd : callers) close(fd);
    while (ownDescriptors() > before && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ownDescriptors(), before) << "the server still holds the callers' connections";

    // Still serving beside the handlers that wait.
    const int other = connectTo(world->address, end);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(sendText(other, "other"));
    EXPECT_TRUE(android::wire::recvFrame(other, 1024, &answer));
    close(other);
    EXPECT_TRUE(waitForClosed(world, 1, end));

    world->hang.open();
    EXPECT_TRUE(waitForClosed(world, 1 + kCallers, end));
    std::lock_guard<std::mutex> lock(world->mutex);
    EXPECT_EQ(world->closedBeforeHangPassed, 1);  // "other" alone
    EXPECT_EQ(world->closedAfterHangPassed, kCallers);
}

}  // namespace
