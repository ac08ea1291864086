// Host-only: what the platform needs of a transport, and which one this
// process uses.
//
// Two transports carry binder here: Unix domain sockets (socket/), and the
// kernel's binder driver (kernel/). Each gives the same things; the rest of
// the platform (parcels, strings, the text streams, BBinder) is shared and
// never asks which one is there.
#pragma once

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <sys/types.h>

#include <atomic>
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

// Why a request to the service manager could not be had.
enum Trouble { kGone, kMalformed, kRefused, kSilent, kTroubles };

// How a transport words its troubles, and where its manager is: "at" a
// socket path, "on" a device.
struct Complaints {
    const char* why[kTroubles];
    const char* at;
};

// "cannot WHAT: WHY", the one line for a request that could not be had; that
// the manager is gone is told once per toldGone, not for every request after.
void complainOf(const Complaints& words, const char* what, Trouble trouble,
                std::atomic<bool>* toldGone);
// The line for a manager at where that is none of this process's: it
// refused this user (kRefused), or does not answer (kSilent).
void complainOfManager(const Complaints& words, const char* where, Trouble trouble);
// The line for a manager at where that runs as another user.
void complainOfStranger(const char* where, uid_t uid);

// Reads a listing's names (count:int32, then count String16) from where the
// reply stands; false when it is cut short or malformed (the names read until
// then are kept).
bool readServiceNames(const Parcel& reply, Vector<String16>* names);

struct Transport {
    Kind kind;  // which manager loop the daemon runs on it
    // The service manager's client, or null when none answers that this
    // process may trust (the reason, if any, is on standard error).
    sp<IServiceManager> (*serviceManager)();
    // Serves this process's published objects in the background, once.
    void (*startThreadPool)();
    // Serves them on the calling thread too; does not return.
    void (*joinThreadPool)();
    // watchServiceManager, below.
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

// Noticing that the service manager this process registered with has gone:
// it forgot the names as it went, so a server that goes on serving is
// registered nowhere; the program decides what to do about it. Calls gone
// once, on a thread of the library's: on sockets when the connection that
// registered the names closes, on the driver at the death notice of handle
// 0. Call it after the registrations. False when there is nothing to watch
// (nothing registered on sockets) or the watch cannot be set up.
bool watchServiceManager(void (*gone)());

}  // namespace android
