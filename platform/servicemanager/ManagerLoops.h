// The manager on each transport: its loop, and its handler of one request,
// which the tests and the fuzzers take too.
#pragma once

#include "DriverSession.h"
#include "FrameServer.h"
#include "ProcessWatch.h"
#include "Registry.h"

#include <cstddef>
#include <cstdint>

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

// Removes the socket startSocketManager bound, if it is still there.
void releaseSocket();

}  // namespace servicemanager
