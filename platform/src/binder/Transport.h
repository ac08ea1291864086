// Host-only: what the platform needs of a transport (Unix domain sockets in
// socket/, the kernel's binder driver in kernel/), and which one this process
// uses; the rest of the platform never asks which one is there.
#pragma once

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace android {

// The one rule of who may talk with whom, on either side of a request: a
// peer of this process's own user, or root.
inline bool mayTalkWith(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

namespace transport {

// How long a manager has to answer a process's first request before it
// counts as none.
constexpr int kFirstAnswerMs = 2000;

enum class Kind { kSocket, kKernel };

// Why a request to the service manager could not be had.
enum Trouble { kGone, kMalformed, kRefused, kSilent, kTroubles };

// How a transport words its troubles, and where its manager is ("at" a
// path, "on" a device).
struct Complaints {
    const char* why[kTroubles];
    const char* at;
};

// A listing or lookup that cannot be had gives what the device gives (an
// empty list, a null handle) and this line, "cannot WHAT: WHY", so that
// "none" and "could not ask" differ; that the manager is gone is told once
// per toldGone, not for each of a listing's lookups.
void complainOf(const Complaints& words, const char* what, Trouble trouble,
                std::atomic<bool>* toldGone);
// The manager at where refused this user (kRefused) or does not answer
// (kSilent); it runs as another user (complainOfStranger).
void complainOfManager(const Complaints& words, const char* where, Trouble trouble);
void complainOfStranger(const char* where, uid_t uid);

// Reads a listing (count:int32, count String16) from where the reply stands;
// false when it is cut short or malformed, keeping the names read until then.
bool readServiceNames(const Parcel& reply, Vector<String16>* names);

struct Transport {
    Kind kind;  // which manager loop the daemon runs on it
    // defaultServiceManager: null, with the reason on standard error, unless
    // a manager of this user or root answers its PING within kFirstAnswerMs.
    sp<IServiceManager> (*serviceManager)();
    void (*startThreadPool)();  // ProcessState's
    bool (*watchManager)(void (*gone)());  // watchServiceManager, below
};

extern const Transport kSocket;  // socket/SocketTransport.cpp
extern const Transport kKernel;  // kernel/KernelTransport.cpp

// The kernel's driver when BINDER_DEVICE names a device (set and not
// empty), else sockets; decided once per process. binderDevice: that device,
// or null on sockets.
const Transport& current();
const char* binderDevice();

}  // namespace transport

// Calls gone once, on a thread of the library's, when the service manager
// this process registered with has gone (and forgot its names): on sockets
// when the connection that registered them closes, on the driver at the
// death notice of handle 0. Call it after the registrations. False when there
// is nothing to watch (nothing registered on sockets) or no watch can be set.
bool watchServiceManager(void (*gone)());

}  // namespace android
