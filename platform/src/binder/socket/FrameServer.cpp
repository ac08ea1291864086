// Bounds: at most the descriptor limit less 32 connections (at least 8, at
// most 4096), the last eighth of them kept for this process's own user. A
// frame over wire::kMaxRequest, a frame not complete within kDeadlineMs of
// its first byte, a frame that would take the frames being read past
// kFrameBytes together, a send of the reply that makes no progress for
// kDeadlineMs (so a slow but steady reader is kept), an allocation failure
// or an exception from the handler ends that connection only.
#include "FrameServer.h"

#include "Le32.h"
#include "Transport.h"
#include "Wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace android {

namespace {

using Clock = std::chrono::steady_clock;

// A thread holds little: a connection's frame and reply are on the heap.
constexpr size_t kThreadStack = 256 * 1024;
constexpr int kDeadlineMs = 5000;
constexpr size_t kFrameBytes = size_t(32) << 20;
// A frame's buffer grows with the bytes that come, from the first of these
// to the last, so a length claimed costs next to nothing until they arrive.
constexpr size_t kFirstChunk = 4 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// How soon a hang-up during a request is noticed.
constexpr int kWatchRoundMs = 100;

struct Conn {
    Conn(int f, FramePeer p) : fd(f), peer(p) {}
    // Turns answering off, and fd to -1 on a hang-up: the connection's
    // thread uses fd only while answering is off, and the listener closes it
    // only while answering is on.
    std::mutex mutex;
    std::atomic<int> fd;
    const FramePeer peer;
    std::atomic<bool> answering{false};
    Clock::time_point idleSince{};  // under mutex; zero unless waiting for a frame
};

size_t connectionBound() {
    rlimit rl{};  // 1024 descriptors when unlimited or unknown
    const bool known = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY;
    const size_t descriptors = known ? size_t(rl.rlim_cur) : 1024;
    return std::clamp<size_t>(descriptors > 40 ? descriptors - 32 : 8, 8, 4096);
}

// A thread with a small stack. One not detached is joined once it has ended
// (reapLocked), which gives its stack back for sure.
bool startThread(void* (*body)(void*), void* arg, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// What a connection's frame buffer holds beyond its first chunk (which any
// request may have), counted against kFrameBytes.
struct Held {
    std::atomic<size_t>& total;
    size_t mine = 0;
    ~Held() { total -= mine; }
    // The buffer's capacity from now on; false, counting nothing more, when
    // that would take the frames past their bound.
    bool count(size_t capacity) {
        const size_t bytes = std::max(capacity, kFirstChunk) - kFirstChunk;
        if (bytes <= mine) {
            total -= mine - bytes;
        } else if (total.fetch_add(bytes - mine) + bytes - mine > kFrameBytes) {
            total -= bytes - mine;
            return false;
        }
        mine = bytes;
        return true;
    }
};

// len bytes, as they come until end; false at the end of the stream, at the
// deadline or on an error.
bool recvBy(int fd, uint8_t* p, size_t len, Clock::time_point end) {
    while (len > 0) {
        const ssize_t n = recv(fd, p, len, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n > 0) {
            p += n;
            len -= size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, int(left.count()) + 1) == 0) return false;
    }
    return true;
}

class FrameServer {
public:
    FrameServer(int listenFd, FrameHandlers handlers, bool shedIdle)
        : mListenFd(listenFd), mHandlers(std::move(handlers)), mShedIdle(shedIdle) {}

    bool start() { return mSpare >= 0 && startThread(&FrameServer::listenLoop, this, true); }

private:
    struct Start {
        FrameServer* server;
        std::shared_ptr<Conn> conn;
    };

    // ---- the listening thread ----

    // Rounds of one poll: the listening socket, and the connections whose
    // request is answered. A client that hangs up meanwhile gets its
    // descriptor and its place back at once; the handler keeps its thread
    // until it returns, and the connection is reported closed only then, so
    // that what the request did is undone after it, never before.
    static void* listenLoop(void* arg) {
        auto* s = static_cast<FrameServer*>(arg);
        for (;;) {
            // Made anew each round, so that a flood's poll set is not kept.
            std::vector<std::shared_ptr<Conn>> watched;
            std::vector<pollfd> polled;
            s->pollSet(&watched, &polled);
            if (poll(polled.data(), polled.size(), kWatchRoundMs) <= 0) continue;
            for (size_t i = 1; i < polled.size(); ++i) {
                if (polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) s->hangUp(*watched[i - 1]);
            }
            if (polled[0].revents != 0) s->acceptAll();
        }
    }

    void pollSet(std::vector<std::shared_ptr<Conn>>* watched, std::vector<pollfd>* polled) {
        watched->clear();
        polled->assign(1, {mListenFd, POLLIN, 0});
        std::lock_guard<std::mutex> lock(mMutex);
        reapLocked();
        try {
            for (const auto& c : mConns) {
                if (!c->answering) continue;
                watched->push_back(c);
                polled->push_back({c->fd, POLLRDHUP, 0});
            }
        } catch (const std::bad_alloc&) {  // the rest are watched a round later
            watched->resize(polled->size() - 1);
        }
    }

    void acceptAll() {
        for (;;) {
            const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 && errno == EINTR) continue;
            if (fd < 0 && (errno == EMFILE || errno == ENFILE)) shedOne();
            if (fd < 0) return;
            admit(fd);
        }
    }

    // Out of descriptors: take the waiting connection with the spare one and
    // close it, so its client hears the end instead of waiting in the queue.
    void shedOne() {
        close(mSpare);
        const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    // A peer not let in is closed at once, so its client sees the end
    // instead of waiting.
    void admit(int fd) {
        uid_t uid = 0;
        pid_t pid = 0;
        if (!wire::peerUid(fd, &uid, &pid) || !mayTalkWith(uid)) {
            close(fd);  // all that a stranger costs
            return;
        }
        const size_t room = mMaxConnections - (uid == geteuid() ? 0 : mMaxConnections / 8);
        std::unique_ptr<Start> start;
        try {
            std::lock_guard<std::mutex> lock(mMutex);
            if (hasRoomLocked(room)) {
                const FramePeer peer{mNextId++, uid, pid, bootNanos()};
                start.reset(new Start{this, std::make_shared<Conn>(fd, peer)});
                mConns.push_back(start->conn);
            }
        } catch (const std::bad_alloc&) {
            start.reset();
        }
        if (start != nullptr && startConnection(start.get())) {
            start.release();
            return;
        }
        if (start != nullptr) forget(*start->conn);
        close(fd);
    }

    // Room for one more of room: counting those whose peers have gone, and
    // making some where idle connections may be shed.
    bool hasRoomLocked(size_t room) {
        if (mConns.size() < room || mConns.size() - goneLocked() < room) return true;
        return mShedIdle && shedIdleLocked() && mConns.size() - goneLocked() < room;
    }

    // The connections whose peers have hung up, or that are closed or shut
    // down already: each holds its place only until its thread sees the end,
    // or, with a request being answered, until the listener hangs it up.
    // With endingOnly, those being answered are not counted: their threads
    // end only when their handlers return.
    size_t goneLocked(bool endingOnly = false) const {
        std::vector<pollfd> polled;
        try {
            for (const auto& c : mConns) {
                if (!endingOnly || !c->answering) polled.push_back({c->fd, POLLRDHUP, 0});
            }
        } catch (const std::bad_alloc&) {
            return 0;  // none can be told apart: none leaves room
        }
        if (poll(polled.data(), polled.size(), 0) < 0) return 0;
        return size_t(std::count_if(polled.begin(), polled.end(), [](const pollfd& p) {
            return p.fd < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
        }));
    }

    // The connection idle the longest, with no frame begun, is shut down (a
    // client that kept it for a later call connects afresh); false when none
    // is idle.
    bool shedIdleLocked() {
        std::shared_ptr<Conn> oldest;
        Clock::time_point since = Clock::time_point::max();
        for (const auto& c : mConns) {
            std::lock_guard<std::mutex> lock(c->mutex);
            if (c->idleSince != Clock::time_point{} && c->idleSince < since) {
                oldest = c;
                since = c->idleSince;
            }
        }
        if (oldest == nullptr) return false;
        std::lock_guard<std::mutex> lock(oldest->mutex);
        pollfd p{oldest->fd, POLLIN, 0};
        if (oldest->idleSince == Clock::time_point{} || poll(&p, 1, 0) != 0) return false;
        oldest->idleSince = {};  // shed once: its thread sees the end
        shutdown(oldest->fd, SHUT_RDWR);
        return true;
    }

    // Joins the connection threads that have ended.
    void reapLocked() {
        for (pthread_t t : mEnded) pthread_join(t, nullptr);
        mEnded.clear();
    }

    // A thread for the connection, asked for once the stacks of the threads
    // that have ended are back. With none to be had while threads are on
    // their way out (their peers gone, or past their connection already),
    // waits (the deadline at most) for the next of them to end. A thread
    // whose handler never returns is on no way out, even once its client
    // has hung up: it is not waited for.
    bool startConnection(Start* start) {
        const auto end = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            reapLocked();
            if (startThread(&FrameServer::connectionLoop, start, false)) return true;
            if (goneLocked(true) == 0 && mLeaving == 0) return false;
            const uint64_t ended = mThreadsEnded;
            if (!mEndedOne.wait_until(lock, end, [&] { return mThreadsEnded != ended; })) return false;
        }
    }

    // Takes conn out of the count, unless a hang-up already had; its own
    // thread, done with it, is then on its way out.
    void forget(const Conn& conn, bool byItsThread = false) {
        std::lock_guard<std::mutex> lock(mMutex);
        mConns.remove_if([&conn](const auto& c) { return c.get() == &conn; });
        if (byItsThread) ++mLeaving;
    }

    void hangUp(Conn& conn) {
        {
            std::lock_guard<std::mutex> lock(conn.mutex);
            if (!conn.answering || conn.fd < 0) return;  // its answer came meanwhile
            close(conn.fd.exchange(-1));
        }
        forget(conn);
    }

    // ---- a connection's thread ----

    static void* connectionLoop(void* arg) {
        auto* start = static_cast<Start*>(arg);
        FrameServer* s = start->server;
        const std::shared_ptr<Conn> conn = std::move(start->conn);
        delete start;
        try {
            s->serve(*conn);
        } catch (...) {  // no memory for a frame or a reply: that connection ends
        }
        {
            std::lock_guard<std::mutex> lock(conn->mutex);
            // -1 before the close: the listener's count of the gone must
            // never see the number once another connection may have it.
            const int fd = conn->fd.exchange(-1);
            if (fd >= 0) close(fd);
        }
        s->forget(*conn, true);
        if (s->mHandlers.closed) s->mHandlers.closed(conn->peer);
        {
            std::lock_guard<std::mutex> lock(s->mMutex);
            try {
                s->mEnded.push_back(pthread_self());
            } catch (const std::bad_alloc&) {
                pthread_detach(pthread_self());  // nobody joins it: it goes by itself
            }
            --s->mLeaving;
            ++s->mThreadsEnded;
        }
        s->mEndedOne.notify_all();
        return nullptr;
    }

    void serve(Conn& conn) {
        const int fd = conn.fd;
        std::vector<uint8_t> request;
        FrameReply reply;
        Held held{mFrameBytes};
        while (readFrame(conn, &request, &held)) {
            reply.bytes.clear();
            conn.answering = true;
            const bool answered = mHandlers.answer(conn.peer, request.data(), request.size(), &reply);
            {
                std::lock_guard<std::mutex> lock(conn.mutex);
                conn.answering = false;
                if (conn.fd < 0) return;  // it hung up meanwhile
            }
            // A reader slow to take the reply holds no frame's room.
            wire::trimBuffer(&request);
            held.count(request.capacity());
            const std::vector<uint8_t>* shared = reply.shared.get();
            if (!answered || !wire::sendFrame(fd, reply.bytes.data(), reply.bytes.size(),
                                              shared ? shared->data() : nullptr,
                                              shared ? shared->size() : 0, kDeadlineMs)) {
                return;
            }
            wire::trimBuffer(&reply.bytes);
            reply.shared.reset();
        }
    }

    void setIdleSince(Conn& conn, Clock::time_point since) {
        std::lock_guard<std::mutex> lock(conn.mutex);
        conn.idleSince = since;
    }

    // One frame; false at the end of the stream, for a length over the
    // limit, for a buffer the frames' bound has no room for, or when the
    // frame is not complete within the deadline of its first byte. The first
    // byte is waited for as long as it takes.
    bool readFrame(Conn& conn, std::vector<uint8_t>* body, Held* held) {
        const int fd = conn.fd;
        setIdleSince(conn, Clock::now());
        uint8_t header[wire::kHeaderSize];
        ssize_t n;
        do {
            n = recv(fd, header, sizeof header, 0);
        } while (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
        setIdleSince(conn, {});
        if (n <= 0) return false;
        const auto end = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
        if (!recvBy(fd, header + n, sizeof header - size_t(n), end)) return false;
        const size_t len = loadLe32(header);
        if (len > wire::kMaxRequest) return false;
        body->clear();
        while (body->size() < len) {
            const size_t have = body->size();
            const size_t want = have + std::min(len - have, std::clamp(have, kFirstChunk, kReadChunk));
            if (want > body->capacity()) {
                const size_t room = std::min(len, std::max(want, 2 * body->capacity()));
                if (!held->count(room)) return false;
                body->reserve(room);
            }
            body->resize(want);
            if (!recvBy(fd, body->data() + have, want - have, end)) return false;
        }
        return true;
    }

    const int mListenFd;
    const FrameHandlers mHandlers;
    const bool mShedIdle;
    const size_t mMaxConnections = connectionBound();
    int mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);  // given up to shed a connection
    std::atomic<size_t> mFrameBytes{0};                     // what frame buffers hold
    std::mutex mMutex;                                      // guards what follows
    uint64_t mNextId = 1;
    std::list<std::shared_ptr<Conn>> mConns;  // admitted and not hung up
    std::vector<pthread_t> mEnded;            // connection threads not yet joined
    size_t mLeaving = 0;                      // connection threads past their connection
    uint64_t mThreadsEnded = 0;
    std::condition_variable mEndedOne;
};

}  // namespace

uint64_t bootNanos() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

bool startFrameServer(int listenFd, FrameHandlers handlers, bool shedIdle) {
    // Lives as long as the process: its threads may still run during exit.
    auto* server = new (std::nothrow) FrameServer(listenFd, std::move(handlers), shedIdle);
    return server != nullptr && server->start();
}

}  // namespace android
