// ProcessState and IPCThreadState: serving incoming transactions.
//
// The process listens on one abstract Unix socket of its own, named
// "zilodec-binder.<pid>.<random>". Every accepted connection is served on a
// thread of its own, so a handler that never returns holds up only the
// client that called it. A connection that sends a frame over the limit, a
// truncated frame or a body too short to hold its header is closed; nothing
// else is affected.
#include <binder/ProcessState.h>

#include "BinderServer.h"
#include "Wire.h"
#include "kernel/KernelBackend.h"

#include <binder/Parcel.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace android {

namespace {

uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

class BinderServer {
public:
    bool publish(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!listenLocked()) return false;
        *endpoint = mEndpoint;
        for (size_t i = 0; i < mObjects.size(); ++i) {
            if (mObjects[i] == binder) {
                *handle = uint32_t(i);
                return true;
            }
        }
        mObjects.push_back(binder);
        *handle = uint32_t(mObjects.size() - 1);
        return true;
    }

    // Starts the accept loop on a thread of its own, once.
    void start() {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mAccepting || !listenLocked()) return;
        mAccepting = true;
        std::thread(&BinderServer::acceptLoop, this, mListenFd).detach();
    }

    // Runs the accept loop on the calling thread, or waits forever if it
    // already runs elsewhere.
    [[noreturn]] void join() {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mAccepting && listenLocked()) {
            mAccepting = true;
            int fd = mListenFd;
            lock.unlock();
            acceptLoop(fd);
        }
        for (;;) mNever.wait(lock);
    }

private:
    bool listenLocked() {
        if (mListenFd >= 0) return true;
        std::random_device rd;
        char name[80];
        snprintf(name, sizeof name, "zilodec-binder.%d.%08x%08x", int(getpid()), rd(), rd());
        mEndpoint = std::string(1, '\0') + name;
        mListenFd = wire::listenUnix(mEndpoint, 128);
        if (mListenFd < 0) {
            fprintf(stderr, "binder: cannot listen: %s\n", strerror(errno));
            return false;
        }
        return true;
    }

    sp<BBinder> object(uint32_t handle) {
        std::lock_guard<std::mutex> lock(mMutex);
        return handle < mObjects.size() ? mObjects[handle] : sp<BBinder>();
    }

    [[noreturn]] void acceptLoop(int listenFd) {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors: wait for some to be closed instead of spinning.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            // A connection that cannot have a thread is refused; the process
            // and its other clients carry on.
            try {
                std::thread(&BinderServer::serveConnection, this, fd).detach();
            } catch (const std::system_error&) {
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    void serveConnection(int fd) {
        std::vector<uint8_t> request;
        std::vector<uint8_t> answer;
        while (wire::recvFrame(fd, wire::kMaxRequest, &request) && request.size() >= 12) {
            const uint32_t handle = loadLe32(request.data());
            const uint32_t code = loadLe32(request.data() + 4);
            const uint32_t flags = loadLe32(request.data() + 8);
            Parcel data;
            data.setData(request.data() + 12, request.size() - 12);
            Parcel reply;
            status_t status = DEAD_OBJECT;  // no such object here
            if (sp<BBinder> binder = object(handle)) {
                status = binder->transact(code, data, &reply, flags);
            }
            answer.clear();
            if (reply.dataSize() > wire::kMaxReply - 4) {
                appendLe32(answer, uint32_t(FAILED_TRANSACTION));
            } else {
                appendLe32(answer, uint32_t(status));
                answer.insert(answer.end(), reply.data(), reply.data() + reply.dataSize());
            }
            if (!wire::sendFrame(fd, answer.data(), answer.size())) break;
        }
        ::close(fd);
    }

    std::mutex mMutex;
    std::condition_variable mNever;
    int mListenFd = -1;
    bool mAccepting = false;
    std::string mEndpoint;
    std::vector<sp<BBinder>> mObjects;  // published objects live as long as the process
};

BinderServer& server() {
    static BinderServer* s = new BinderServer();  // serving threads outlive static destruction
    return *s;
}

}  // namespace

bool publishLocalBinder(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle) {
    return server().publish(binder, endpoint, handle);
}

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* s = new sp<ProcessState>(new ProcessState());
    return *s;
}

void ProcessState::startThreadPool() {
    if (kernel::selected()) return kernel::startThreadPool();
    server().start();
}

IPCThreadState* IPCThreadState::self() {
    static IPCThreadState* s = new IPCThreadState();
    return s;
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    if (kernel::selected()) kernel::joinThreadPool();
    server().join();
}

}  // namespace android
