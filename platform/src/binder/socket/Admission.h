// Host-only: who the serving loop lets in, and how many per round.
//
// Each round of the loop accepts at most kAcceptsPerRound waiting
// connections, so that a peer that connects and closes in a loop costs a
// share of a round, never the rounds the accepted connections are served in.
// A peer is judged by SO_PEERCRED before anything is read: only this
// process's own user and root are let in. Of limits.maxConnections, the last
// limits.ownerReserve are kept for the process's own user. A connection not
// let in is closed at once, so its client sees the end instead of waiting.
#pragma once

#include "FrameServer.h"
#include "Wire.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace android {

class Admission {
public:
    static constexpr int kAcceptsPerRound = 8;

    Admission(int listenFd, const FrameLimits& limits) : mListenFd(listenFd), mLimits(limits) {}
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission() {
        if (mSpare >= 0) close(mSpare);
    }

    // Accepts at most kAcceptsPerRound of the waiting connections, while
    // served connections are open. admit(fd, uid) gets each one let in
    // (non-blocking) and says whether it kept it.
    template <typename Admit>
    void acceptSome(size_t served, Admit&& admit) {
        for (int i = 0; i < kAcceptsPerRound; ++i) {
            const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && errno == EINTR) continue;
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) shedOne();
                return;
            }
            uid_t uid = 0;
            const bool known = wire::peerUid(fd, &uid) && wire::mayTalkWith(uid);
            const size_t room =
                mLimits.maxConnections - (uid == geteuid() ? 0 : mLimits.ownerReserve);
            if (!known || served >= room) {
                close(fd);
            } else if (admit(fd, uid)) {
                ++served;
            }
        }
    }

private:
    // Out of descriptors: take the waiting connection with the spare one and
    // close it, so its client hears the end instead of waiting in the queue.
    void shedOne() {
        if (mSpare < 0) return;
        close(mSpare);
        const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    const int mListenFd;
    const FrameLimits mLimits;
    int mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
};

}  // namespace android
