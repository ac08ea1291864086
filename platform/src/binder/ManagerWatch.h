// Host-only: noticing that the service manager this process registered
// with has gone. The manager forgets a server's names when it ends, so a
// server that goes on serving is registered nowhere; the program decides
// what to do about it.
#pragma once

namespace android {

// Calls gone once, on a thread of the library's, when the manager that took
// this process's registrations is gone: on sockets, when the connection
// that registered them closes; on the driver, at the death notice of handle
// 0. Call it after the registrations. False when there is nothing to watch
// (nothing registered on sockets) or the watch cannot be set up.
bool watchServiceManager(void (*gone)());

}  // namespace android
