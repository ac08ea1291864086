// The service manager's answers to one client connection's requests.
#pragma once

#include "FrameServer.h"
#include "Registry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace servicemanager {

// Answers one request; false when it is malformed and the connection must end.
bool answerRequest(Registry* registry, const android::FramePeer& peer, const uint8_t* body,
                   size_t len, std::vector<uint8_t>* reply);
// Forgets what the ended connection registered.
void connectionEnded(Registry* registry, const android::FramePeer& peer);

}  // namespace servicemanager
