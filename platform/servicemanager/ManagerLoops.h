// The manager on each transport: its loop, and its handler of one request,
// which the tests and the fuzzers take too.
#pragma once

#include "DriverSession.h"
#include "FrameServer.h"
#include "ProcessWatch.h"
#include "Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace servicemanager {

// Answers one request of a connection (ManagerProtocol.h); false when it is
// malformed and the connection must end. A listing's names are the
// registry's shared copy. A registration's process is watched with
// processes, when given.
bool answerSocketRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                         size_t len, android::FrameReply* reply,
                         ProcessWatch* processes = nullptr);
// Answers one transaction to handle 0: an untrusted client's data, read
// with every bound checked.
void answerDriverRequest(Registry* registry, const android::kernel::Incoming& in,
                         android::kernel::Outgoing* out);

// Each starts the manager on its transport, for the life of the process;
// false after a complaint on standard error.
bool startSocketManager();
bool startDriverManager();

// The socket path, under a lock file beside it (PATH.lock), so that two
// managers started at once cannot both win: claimSocket refuses when another
// manager answers at path or the path is something other than a socket,
// removes a stale socket, and binds; the listening socket (non-blocking), or
// -1 after a complaint on standard error. releaseSocket removes the socket
// if it is still the one claimSocket bound (same device and inode): a
// successor's socket at the same path stays.
int claimSocket(const std::string& path);
void releaseSocket();

}  // namespace servicemanager
