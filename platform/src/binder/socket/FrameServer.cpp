// The serving loop: epoll over the listening socket, every connection and a
// wake-up for requests the handler threads have answered.
#include "FrameServer.h"

#include "Le32.h"
#include "Wire.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace android {

namespace {

using Clock = std::chrono::steady_clock;

// Which epoll events are not connections.
char kListenTag;
char kWakeTag;

constexpr size_t kReadChunk = 64 * 1024;
// A buffer that grew for a large frame is given back once it is done with.
constexpr size_t kKeptCapacity = 64 * 1024;
// A handler thread with nothing to do for this long ends.
constexpr auto kIdleWorker = std::chrono::seconds(2);

struct Conn {
    int fd;
    FramePeer peer;
    std::vector<uint8_t> in;      // bytes received and not yet answered
    Clock::time_point frameStart;  // when the first byte of the pending frame came
    size_t frameLen = 0;           // the request being answered, header included
    bool busy = false;             // a handler thread has it
    bool failed = false;           // the handler or the reply failed: close it
    Conn* nextQueued = nullptr;    // in a ConnQueue
};

// Connections linked through themselves: handing one from thread to thread
// allocates nothing, so it cannot fail. A connection is in one queue at most.
struct ConnQueue {
    Conn* head = nullptr;
    Conn* tail = nullptr;
    size_t size = 0;

    void push(Conn* c) {
        c->nextQueued = nullptr;
        (tail ? tail->nextQueued : head) = c;
        tail = c;
        ++size;
    }
    Conn* pop() {
        Conn* c = head;
        head = c->nextQueued;
        if (head == nullptr) tail = nullptr;
        c->nextQueued = nullptr;
        --size;
        return c;
    }
};

class FrameServer {
public:
    FrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits)
        : mListenFd(listenFd), mHandlers(std::move(handlers)), mLimits(limits) {}
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;
    ~FrameServer() {
        for (int fd : {mEpoll, mWake, mSpare}) {
            if (fd >= 0) close(fd);
        }
    }

    bool setUp() {
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (mEpoll < 0 || mWake < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &kListenTag;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListenFd, &ev) < 0) return false;
        ev.data.ptr = &kWakeTag;
        return epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWake, &ev) == 0;
    }

    [[noreturn]] void run() {
        epoll_event events[64];
        for (;;) {
            const int n = epoll_wait(mEpoll, events, 64, waitMs());
            for (int i = 0; i < n; ++i) {
                if (events[i].data.ptr == &kListenTag) {
                    acceptAll();
                } else if (events[i].data.ptr == &kWakeTag) {
                    takeAnswered();
                } else {
                    readFrom(static_cast<Conn*>(events[i].data.ptr));
                }
            }
            expireStalledFrames();
        }
    }

private:
    // ---- accepting ----

    void acceptAll() {
        for (;;) {
            int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) continue;
                if (errno == EMFILE || errno == ENFILE) shedOne();
                return;
            }
            admit(fd);
        }
    }

    // Out of descriptors: take the waiting connection with the spare one and
    // close it, so its client hears the end instead of waiting in the queue.
    void shedOne() {
        if (mSpare < 0) return;
        close(mSpare);
        int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    bool withinBounds(uid_t uid) const {
        if (mConns.size() >= mLimits.maxConnections) return false;
        if (uid == geteuid()) return true;
        auto it = mPerUser.find(uid);
        const size_t mine = it == mPerUser.end() ? 0 : it->second;
        return mConns.size() < mLimits.maxConnections - mLimits.ownerReserve &&
               mine < mLimits.maxPerOtherUser;
    }

    void admit(int fd) {
        uid_t uid = 0;
        if (!wire::peerUid(fd, &uid) || !wire::mayTalkWith(uid) || !withinBounds(uid)) {
            close(fd);
            return;
        }
        Conn* c = new (std::nothrow) Conn{fd, FramePeer{mNextId++, uid}, {}, {}};
        if (c == nullptr || !insert(c)) {
            delete c;
            close(fd);
            return;
        }
        arm(c, EPOLL_CTL_ADD);
    }

    bool insert(Conn* c) {
        try {
            ++mPerUser[c->peer.uid];
        } catch (const std::bad_alloc&) {
            return false;
        }
        try {
            mConns.insert(c);
            return true;
        } catch (const std::bad_alloc&) {
            auto it = mPerUser.find(c->peer.uid);
            if (--it->second == 0) mPerUser.erase(it);
            return false;
        }
    }

    void arm(Conn* c, int op) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.ptr = c;
        if (epoll_ctl(mEpoll, op, c->fd, &ev) < 0) drop(c);
    }

    void drop(Conn* c) {
        mConns.erase(c);
        auto it = mPerUser.find(c->peer.uid);
        if (it != mPerUser.end() && --it->second == 0) mPerUser.erase(it);
        close(c->fd);
        const FramePeer peer = c->peer;
        delete c;
        if (mHandlers.closed) mHandlers.closed(peer);
    }

    // ---- reading ----

    void readFrom(Conn* c) {
        ssize_t n;
        do {
            n = recv(c->fd, mScratch, sizeof mScratch, 0);
        } while (n < 0 && errno == EINTR);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            drop(c);
            return;
        }
        if (n > 0) {
            if (c->in.empty()) c->frameStart = Clock::now();
            try {
                c->in.insert(c->in.end(), mScratch, mScratch + n);
            } catch (const std::bad_alloc&) {
                drop(c);
                return;
            }
        }
        nextRequest(c);
    }

    // Hands the buffer's first frame to a handler when it is complete, else
    // waits for more bytes; a length over the limit ends the connection.
    void nextRequest(Conn* c) {
        if (c->in.size() >= wire::kHeaderSize) {
            const size_t len = loadLe32(c->in.data());
            if (len > mLimits.maxFrame) {
                drop(c);
                return;
            }
            if (c->in.size() >= wire::kHeaderSize + len) {
                c->frameLen = wire::kHeaderSize + len;
                c->busy = true;
                if (!dispatch(c)) {
                    drop(c);
                }
                return;
            }
        }
        arm(c, EPOLL_CTL_MOD);
    }

    // The frame just answered leaves the buffer; what came after it stays.
    void consumeFrame(Conn* c) {
        c->in.erase(c->in.begin(), c->in.begin() + ptrdiff_t(c->frameLen));
        c->frameLen = 0;
        if (c->in.capacity() > kKeptCapacity && c->in.size() <= kKeptCapacity) {
            try {
                std::vector<uint8_t>(c->in).swap(c->in);
            } catch (const std::bad_alloc&) {
                // The large buffer stays until the connection ends.
            }
        }
        if (!c->in.empty()) c->frameStart = Clock::now();
    }

    int waitMs() const {
        for (const Conn* c : mConns) {
            if (!c->busy && !c->in.empty()) return 250;
        }
        return -1;
    }

    void expireStalledFrames() {
        const auto now = Clock::now();
        if (now < mNextExpiry) return;
        mNextExpiry = now + std::chrono::milliseconds(250);
        for (auto it = mConns.begin(); it != mConns.end();) {
            Conn* c = *it++;  // drop erases c alone
            if (!c->busy && !c->in.empty() && now - c->frameStart > mLimits.frameDeadline) {
                drop(c);
            }
        }
    }

    // ---- answering ----

    // Every waiting request has a thread of its own: an idle one that no
    // earlier request has claimed yet, else a new one, so that a request
    // never waits behind another whose handler does not return.
    bool dispatch(Conn* c) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIdle <= mJobs.size) {
            try {
                std::thread(&FrameServer::work, this).detach();
                ++mWorkers;
            } catch (...) {
                // No thread to be had (std::system_error, std::bad_alloc): a
                // busy one takes the request later; with none at all the
                // connection cannot be served.
                if (mWorkers == 0) return false;
            }
        }
        mJobs.push(c);
        mWork.notify_one();
        return true;
    }

    void work() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            ++mIdle;
            const bool got = mWork.wait_for(lock, kIdleWorker, [this] { return mJobs.head != nullptr; });
            --mIdle;
            if (!got) break;
            Conn* c = mJobs.pop();
            lock.unlock();
            answer(c);
            lock.lock();
            mAnswered.push(c);
            const uint64_t one = 1;
            if (write(mWake, &one, sizeof one) < 0) {
                // The counter is already non-zero: the loop wakes anyway.
            }
        }
        --mWorkers;
    }

    void answer(Conn* c) {
        try {
            std::vector<uint8_t> reply;
            const uint8_t* body = c->in.data() + wire::kHeaderSize;
            const size_t len = c->frameLen - wire::kHeaderSize;
            c->failed = !mHandlers.answer(c->peer, body, len, &reply) ||
                        !wire::sendFrame(c->fd, reply.data(), reply.size());
        } catch (...) {
            c->failed = true;
        }
    }

    void takeAnswered() {
        uint64_t count;
        if (read(mWake, &count, sizeof count) < 0) {
            // Nothing pending; the list below is what counts.
        }
        ConnQueue answered;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            std::swap(answered, mAnswered);
        }
        while (answered.head) {
            Conn* c = answered.pop();
            c->busy = false;
            if (c->failed) {
                drop(c);
                continue;
            }
            consumeFrame(c);
            nextRequest(c);
        }
    }

    const int mListenFd;
    const FrameHandlers mHandlers;
    const FrameLimits mLimits;
    int mEpoll = -1;
    int mWake = -1;
    int mSpare = -1;
    uint64_t mNextId = 1;
    std::set<Conn*> mConns;
    std::map<uid_t, size_t> mPerUser;
    Clock::time_point mNextExpiry;
    uint8_t mScratch[kReadChunk];

    std::mutex mMutex;  // guards the queues below and the worker counts
    std::condition_variable mWork;
    ConnQueue mJobs;
    ConnQueue mAnswered;
    size_t mIdle = 0;
    size_t mWorkers = 0;
};

}  // namespace

FrameLimits defaultFrameLimits(size_t maxFrame) {
    rlimit rl{};
    size_t descriptors = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        descriptors = size_t(rl.rlim_cur);
    }
    const size_t total = std::clamp<size_t>(descriptors > 64 ? descriptors - 32 : 8, 8, 4096);
    const size_t reserve = std::max<size_t>(total / 8, 1);
    return FrameLimits{maxFrame, total, reserve, (total - reserve) / 2,
                       std::chrono::milliseconds(5000)};
}

bool startFrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits) {
    // Lives as long as the process: its threads may still run during exit.
    auto* server = new (std::nothrow) FrameServer(listenFd, std::move(handlers), limits);
    if (server == nullptr) return false;
    if (!server->setUp()) {
        delete server;
        return false;
    }
    try {
        std::thread(&FrameServer::run, server).detach();
    } catch (...) {
        // No thread (std::system_error, std::bad_alloc): nothing uses it.
        delete server;
        return false;
    }
    return true;
}

}  // namespace android
