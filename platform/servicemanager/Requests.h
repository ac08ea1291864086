// The manager's requests as both transports carry them, answered from the
// one registry. Each transport reads its own framing into a Request and
// writes the Answer back in it.
#pragma once

#include "Registry.h"

#include <utils/Errors.h>
#include <utils/String16.h>

#include <sys/types.h>

namespace servicemanager {

enum class Op { kPing, kCheck, kList, kAdd };

struct Request {
    Op op = Op::kPing;
    uid_t sender = 0;         // who asks, as the transport vouches for it
    android::String16 name;   // kCheck, kAdd
    Service service;          // kAdd: what the name is to lead to
};

struct Answer {
    android::status_t status = android::OK;
    bool found = false;  // kCheck
    Service service;     // kCheck, when found
    std::shared_ptr<const std::vector<uint8_t>> listing;  // kList (Registry::listing)
};

// Only the manager's own user and root are served: anyone else gets
// PERMISSION_DENIED, for every request.
Answer answer(Registry* registry, const Request& request);

}  // namespace servicemanager
