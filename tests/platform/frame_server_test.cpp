// The serving loop in-process: a request whose handler never returns holds up
// no other connection, even when several requests arrive at once and one
// idle handler thread is left.
#include <gtest/gtest.h>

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

namespace {

// A door that threads wait at until it opens.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mWaiting;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    // Waits (at most 10 s) until count threads wait at the gate.
    bool waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(10),
                                 [this, count] { return mWaiting >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mWaiting = 0;
    bool mOpen = false;
};

// Lives as long as the process, as the serving loop does.
struct World {
    Gate hang;          // where the request "hang" waits
    Gate loop;          // where the loop waits while it is held
    std::mutex mutex;
    bool holdLoop = false;
};

bool sendText(int fd, const std::string& text) {
    return android::wire::sendFrame(fd, text.data(), text.size());
}

TEST(FrameServer, RequestsArrivingTogetherEachGetAThread) {
    auto* world = new World();
    std::random_device rd;
    const std::string address =
        std::string(1, '\0') + "zilodec-frame-test." + std::to_string(getpid()) + "." +
        std::to_string(rd());
    const int listenFd = android::wire::listenUnix(address, 16);
    ASSERT_GE(listenFd, 0);
    android::FrameHandlers handlers;
    handlers.answer = [world](const android::FramePeer&, const uint8_t* request, size_t len,
                              std::vector<uint8_t>* reply) {
        if (std::string(reinterpret_cast<const char*>(request), len) == "hang") world->hang.wait();
        reply->assign(request, request + len);
        return true;
    };
    // Runs on the loop thread: holding it there lets requests pile up.
    handlers.closed = [world](const android::FramePeer&) {
        bool hold;
        {
            std::lock_guard<std::mutex> lock(world->mutex);
            hold = world->holdLoop;
            world->holdLoop = false;
        }
        if (hold) world->loop.wait();
    };
    ASSERT_TRUE(android::startFrameServer(listenFd, std::move(handlers),
                                          android::defaultFrameLimits(1024)));

    const auto connectTo = [&address] {
        int fd = android::wire::connectUnix(address);
        const timeval wait{10, 0};
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return fd;
    };
    std::vector<uint8_t> answer;
    // One request answered leaves one handler thread idle.
    const int first = connectTo();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(sendText(first, "first"));
    ASSERT_TRUE(android::wire::recvFrame(first, 1024, &answer));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // back to waiting for work

    const int hanging = connectTo();
    const int other = connectTo();
    ASSERT_GE(hanging, 0);
    ASSERT_GE(other, 0);
    // Hold the loop at a connection's end; both requests arrive meanwhile and
    // are taken in one round once it goes on.
    {
        std::lock_guard<std::mutex> lock(world->mutex);
        world->holdLoop = true;
    }
    close(first);
    ASSERT_TRUE(world->loop.waitForWaiting(1));
    ASSERT_TRUE(sendText(hanging, "hang"));
    ASSERT_TRUE(sendText(other, "other"));
    world->loop.open();

    EXPECT_TRUE(android::wire::recvFrame(other, 1024, &answer));
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "other");
    EXPECT_TRUE(world->hang.waitForWaiting(1));
    world->hang.open();
    EXPECT_TRUE(android::wire::recvFrame(hanging, 1024, &answer));
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "hang");
    close(hanging);
    close(other);
}

}  // namespace
