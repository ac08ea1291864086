// The manager's requests (ManagerProtocol.h), answered from the one registry
// whichever transport carries them; a transport gives only what differs.
#pragma once

#include "Registry.h"

#include <binder/Parcel.h>
#include <utils/Errors.h>
#include <utils/String16.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

namespace servicemanager {

struct Carrier {
    // A CHECK's lookup, when the transport has one of its own (else the
    // registry's).
    std::function<bool(const android::String16& name, Service* service)> find;
    // An ADD's service, at the body's position; false when it does not parse.
    std::function<bool(const android::Parcel& body, Service* service)> readService;
    // A found CHECK's service, at the end of reply.
    std::function<void(const Service& service, android::Parcel* reply)> writeService;
    // Registers name for service: the registry's status, or the carrier's.
    std::function<android::status_t(const android::String16& name, const Service& service)> add;
};

// Answers the request code of sender, its data in body from where it stands:
// the answer's data goes to the end of reply, or, for a listing when listing
// is given, to *listing (the registry's shared copy). False, *status
// UNKNOWN_TRANSACTION or BAD_VALUE, for a code that is none of the manager's
// or data that does not parse.
bool answer(Registry* registry, const Carrier& carrier, int32_t code, uid_t sender,
            const android::Parcel& body, android::status_t* status, android::Parcel* reply,
            std::shared_ptr<const std::vector<uint8_t>>* listing = nullptr);

}  // namespace servicemanager
