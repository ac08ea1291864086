// Host-only: what the platform needs of a transport, and which one this
// process uses.
//
// Two transports carry binder here: Unix domain sockets (socket/), and the
// kernel's binder driver (kernel/). Each gives the same things; the rest of
// the platform (parcels, strings, the text streams, BBinder) is shared and
// never asks which one is there.
#pragma once

#include <binder/IServiceManager.h>

#include <sys/types.h>
#include <unistd.h>

namespace android {

// The one rule of who may talk with whom, on either side of a request: a
// peer of this process's own user, or root.
inline bool mayTalkWith(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

namespace transport {

// How long a manager has to answer a process's first request: one that
// takes longer counts as none, on either transport.
constexpr int kFirstAnswerMs = 2000;

enum class Kind { kSocket, kKernel };

struct Transport {
    Kind kind;  // which manager loop the daemon runs on it
    // The service manager's client, or null when none answers that this
    // process may trust (the reason, if any, is on standard error).
    sp<IServiceManager> (*serviceManager)();
    // Serves this process's published objects in the background, once.
    void (*startThreadPool)();
    // Serves them on the calling thread too; does not return.
    void (*joinThreadPool)();
    // watchServiceManager (ManagerWatch.h).
    bool (*watchManager)(void (*gone)());
};

extern const Transport kSocket;  // socket/SocketTransport.cpp
extern const Transport kKernel;  // kernel/KernelTransport.cpp

// The kernel's driver when BINDER_DEVICE names a device (set and not
// empty), else sockets; decided once per process.
const Transport& current();
// The device BINDER_DEVICE names, or null on sockets.
const char* binderDevice();

}  // namespace transport
}  // namespace android
