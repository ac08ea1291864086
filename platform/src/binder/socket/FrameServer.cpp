// The serving loop: epoll over the listening socket, every connection and the
// workers' wake-up. Each connection reads a frame, has it answered, writes
// the reply as its client takes it, and starts over.
#include "FrameServer.h"

#include "FrameReader.h"
#include "Workers.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <new>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace android {

namespace {

using Clock = std::chrono::steady_clock;

// The epoll tags that are not connections.
constexpr uint64_t kListenTag = UINT64_MAX;
constexpr uint64_t kWakeTag = UINT64_MAX - 1;

constexpr int kAcceptsPerRound = 8;
constexpr size_t kReadChunk = 64 * 1024;
constexpr auto kExpiryRound = std::chrono::milliseconds(250);

enum class Phase {
    kReading,  // until a frame is complete
    kWaiting,  // the frame waits for a worker to come free
    kBusy,     // a worker has the job
    kWriting,  // the reply goes out as the client takes it
};

struct Conn {
    Conn(int f, FramePeer p, size_t maxFrame)
        : fd(f), peer(p), in(maxFrame), line(std::make_shared<Line>(f)),
          job(std::make_unique<Job>(p, line)) {}
    const int fd;
    const FramePeer peer;
    FrameReader in;
    const std::shared_ptr<Line> line;
    std::unique_ptr<Job> job;  // here unless kBusy
    Phase phase = Phase::kReading;
    uint32_t events = EPOLLIN;  // what epoll watches
    bool timed = false;         // a partial frame, a wait or an unread reply
    Clock::time_point due;      // when it ends if still timed
};

class FrameServer {
public:
    FrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits)
        : mListenFd(listenFd),
          mClosed(std::move(handlers.closed)),
          mLimits(limits),
          mWorkers(std::move(handlers.answer)) {}
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;
    ~FrameServer() {
        if (mEpoll >= 0) close(mEpoll);
        if (mSpare >= 0) close(mSpare);
    }

    bool setUp() {
        mEpoll = epoll_create1(EPOLL_CLOEXEC);
        const int wake = mWorkers.setUp();
        return mEpoll >= 0 && wake >= 0 && watch(mListenFd, EPOLL_CTL_ADD, EPOLLIN, kListenTag) &&
               watch(wake, EPOLL_CTL_ADD, EPOLLIN, kWakeTag);
    }

    [[noreturn]] void run() {
        epoll_event events[64];
        for (;;) {
            const int timeout = mTimed > 0 ? int(kExpiryRound.count()) : -1;
            const int n = epoll_wait(mEpoll, events, 64, timeout);
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == kListenTag) {
                    acceptSome();
                } else if (tag == kWakeTag) {
                    mWorkers.takeAnswered(
                        [this](std::unique_ptr<Job> job) { answered(std::move(job)); });
                    retryWaiting();
                } else if (Conn* c = find(tag)) {
                    serve(*c, events[i].events);
                }
            }
            expire();
        }
    }

private:
    bool watch(int fd, int op, uint32_t events, uint64_t tag) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = tag;
        return epoll_ctl(mEpoll, op, fd, &ev) == 0;
    }

    Conn* find(uint64_t id) {
        auto it = mConns.find(id);
        return it == mConns.end() ? nullptr : &it->second;
    }

    // ---- letting peers in ----

    // A round accepts at most kAcceptsPerRound waiting connections, so that a
    // peer that connects and closes in a loop costs a share of a round, never
    // the rounds the accepted connections are served in. A peer is judged by
    // SO_PEERCRED before anything is read; one not let in is closed at once,
    // so its client sees the end instead of waiting.
    void acceptSome() {
        for (int i = 0; i < kAcceptsPerRound; ++i) {
            const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && errno == EINTR) continue;
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) shedOne();
                return;
            }
            uid_t uid = 0;
            pid_t pid = 0;
            const bool known = wire::peerUid(fd, &uid, &pid) && wire::mayTalkWith(uid);
            const size_t room =
                mLimits.maxConnections - (uid == geteuid() ? 0 : mLimits.ownerReserve);
            if (!known || mConns.size() >= room) {
                close(fd);
            } else {
                admit(fd, uid, pid);
            }
        }
    }

    // Out of descriptors: take the waiting connection with the spare one and
    // close it, so its client hears the end instead of waiting in the queue.
    void shedOne() {
        if (mSpare < 0) return;
        close(mSpare);
        const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    void admit(int fd, uid_t uid, pid_t pid) {
        const uint64_t id = mNextId++;
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        const uint64_t since = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
        try {
            mConns.try_emplace(id, fd, FramePeer{id, uid, pid, since}, mLimits.maxFrame);
            if (watch(fd, EPOLL_CTL_ADD, EPOLLIN, id)) return;
            mConns.erase(id);
        } catch (const std::bad_alloc&) {
        }
        close(fd);
    }

    // Ends a connection at once. One whose job a worker has is reported
    // closed once the answer comes, so that what the request did is undone
    // after it, never before.
    void drop(Conn& c) {
        {
            std::lock_guard<std::mutex> lock(c.line->mutex);
            close(c.fd);
            c.line->fd = -1;
        }
        setTimed(c, false);
        const FramePeer peer = c.peer;
        const bool answering = c.job == nullptr;
        mConns.erase(peer.id);
        if (!answering && mClosed) mClosed(peer);
    }

    // Every function below that may drop c leaves c alone after.

    void serve(Conn& c, uint32_t events) {
        switch (c.phase) {
            case Phase::kReading:
                return readFrom(c);
            case Phase::kWaiting:
            case Phase::kBusy:
                if (events & (EPOLLHUP | EPOLLERR)) return drop(c);  // it hung up
                return readAhead(c);
            case Phase::kWriting:
                return writeTo(c);
        }
    }

    void enter(Conn& c, Phase phase, uint32_t events) {
        c.phase = phase;
        if (events != c.events && !watch(c.fd, EPOLL_CTL_MOD, events, c.peer.id)) {
            drop(c);
            return;
        }
        c.events = events;
    }

    void setTimed(Conn& c, bool timed) {
        if (timed == c.timed) return;
        c.timed = timed;
        mTimed += timed ? 1 : -1;
        c.due = Clock::now() + mLimits.deadline;
    }

    // ---- reading ----

    enum class Got { kSome, kEnd, kDropped };  // kSome: bytes, or none yet

    // One chunk of what arrived, into the frames; a failure drops c.
    Got receive(Conn& c) {
        ssize_t n;
        do {
            n = recv(c.fd, mScratch, sizeof mScratch, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kSome;
        if (n == 0) return Got::kEnd;
        if (n < 0 || !c.in.append(mScratch, size_t(n))) {
            drop(c);
            return Got::kDropped;
        }
        return Got::kSome;
    }

    void readFrom(Conn& c) {
        const Got got = receive(c);
        if (got == Got::kEnd) drop(c);
        if (got == Got::kSome) nextRequest(c);
    }

    // What the client sends while its request is answered (most often its
    // next request) is read ahead, a chunk's worth; past that, or at its end,
    // only a hang-up is watched for until the reply is out.
    void readAhead(Conn& c) {
        const Got got = c.in.buffered() < kReadChunk ? receive(c) : Got::kEnd;
        if (got == Got::kEnd) enter(c, c.phase, 0);
    }

    // Hands the first buffered frame to a worker when it is complete, else
    // reads on; a frame over the limit or no memory ends it. With no thread
    // to be had, the frame waits (the deadline at most) for the first worker
    // that comes free, not for any one worker.
    void nextRequest(Conn& c) {
        switch (c.in.take(&c.job->request)) {
            case FrameReader::Next::kNone:
                setTimed(c, c.in.partial());
                enter(c, Phase::kReading, EPOLLIN);
                return;
            case FrameReader::Next::kBroken:
                drop(c);
                return;
            case FrameReader::Next::kFrame:
                break;
        }
        if (handOver(c)) return;
        try {
            mWaiting.push_back(c.peer.id);
        } catch (const std::bad_alloc&) {
            drop(c);
            return;
        }
        setTimed(c, true);
        c.phase = Phase::kWaiting;
    }

    // The frame goes to a worker; false when no thread can be had now.
    bool handOver(Conn& c) {
        c.job = mWorkers.submit(std::move(c.job));
        if (c.job != nullptr) return false;
        setTimed(c, false);
        c.phase = Phase::kBusy;
        return true;
    }

    // Workers have come free: the frames waiting for one go first.
    void retryWaiting() {
        for (; !mWaiting.empty(); mWaiting.pop_front()) {
            Conn* c = find(mWaiting.front());
            if (c == nullptr || c->phase != Phase::kWaiting) continue;  // it ended meanwhile
            if (!handOver(*c)) return;
        }
    }

    // ---- writing ----

    void answered(std::unique_ptr<Job> job) {
        Conn* c = find(job->peer.id);
        if (c == nullptr) {
            if (mClosed) mClosed(job->peer);  // it hung up meanwhile
            return;
        }
        c->job = std::move(job);
        if (!c->job->answered) {
            drop(*c);
            return;
        }
        c->phase = Phase::kWriting;
        writeTo(*c);
    }

    // Sends what the socket takes of what the worker left; once all of the
    // reply is out, the next request. The rest has the deadline to go out.
    void writeTo(Conn& c) {
        std::vector<uint8_t>& reply = c.job->reply;
        size_t& sent = c.job->sent;
        while (sent < reply.size()) {
            const ssize_t n = send(c.fd, reply.data() + sent, reply.size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                setTimed(c, true);
                enter(c, Phase::kWriting, EPOLLOUT);
                return;
            }
            if (n < 0) {
                drop(c);
                return;
            }
            sent += size_t(n);
        }
        std::vector<uint8_t>().swap(reply);
        setTimed(c, false);
        nextRequest(c);
    }

    // ---- deadlines ----

    void expire() {
        const auto now = Clock::now();
        if (mTimed == 0 || now < mNextExpiry) return;
        mNextExpiry = now + kExpiryRound;
        for (auto it = mConns.begin(); it != mConns.end();) {
            Conn& c = it++->second;  // drop erases c alone
            if (c.timed && now >= c.due) drop(c);
        }
    }

    const int mListenFd;
    const std::function<void(const FramePeer&)> mClosed;
    const FrameLimits mLimits;
    Workers mWorkers;
    int mEpoll = -1;
    int mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);  // given up to shed a connection
    uint64_t mNextId = 1;
    std::unordered_map<uint64_t, Conn> mConns;
    std::deque<uint64_t> mWaiting;  // connections in kWaiting, oldest first
    size_t mTimed = 0;              // connections with a deadline running
    Clock::time_point mNextExpiry;
    uint8_t mScratch[kReadChunk];
};

}  // namespace

FrameLimits defaultFrameLimits(size_t maxFrame) {
    const size_t descriptors = wire::descriptorLimit();
    const size_t total = std::clamp<size_t>(descriptors > 40 ? descriptors - 32 : 8, 8, 4096);
    return FrameLimits{maxFrame, total, std::max<size_t>(total / 8, 1),
                       std::chrono::milliseconds(5000)};
}

bool startFrameServer(int listenFd, FrameHandlers handlers, FrameLimits limits) {
    std::unique_ptr<FrameServer> server(
        new (std::nothrow) FrameServer(listenFd, std::move(handlers), limits));
    if (server == nullptr || !server->setUp()) return false;
    try {
        std::thread(&FrameServer::run, server.get()).detach();
    } catch (...) {
        return false;  // no thread (std::system_error, std::bad_alloc): nothing uses it
    }
    server.release();  // lives as long as the process: its threads may still run during exit
    return true;
}

}  // namespace android
