// The manager on the socket transport: requests in frames on its socket.
#pragma once

#include "FrameServer.h"
#include "ProcessWatch.h"
#include "Registry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace servicemanager {

// Answers one request of a connection (see Wire.h); false when it is
// malformed and the connection must end. A listing's names are the
// registry's shared copy. A registration's process is
// watched with processes, when given.
bool answerSocketRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                         size_t len, android::FrameReply* reply,
                         ProcessWatch* processes = nullptr);

// The manager's whole life on its socket; the process's exit status.
int runSocketManager();

}  // namespace servicemanager
