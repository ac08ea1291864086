// Host-only: what the platform needs of a transport, and which one this
// process uses.
//
// Two transports carry binder here: Unix domain sockets (socket/), and the
// kernel's binder driver (kernel/). Each gives the same three things; the
// rest of the platform (parcels, strings, the text streams, BBinder) is
// shared and never asks which one is there.
#pragma once

#include <binder/IServiceManager.h>

namespace android {
namespace transport {

// How long a manager has to answer a process's first request: one that
// takes longer counts as none, on either transport.
constexpr int kFirstAnswerMs = 2000;

struct Transport {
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

}  // namespace transport
}  // namespace android
