// The manager's answers, whichever transport asks.
#include "Requests.h"

#include "ManagerProtocol.h"
#include "Transport.h"

namespace servicemanager {

using namespace android::manager;

bool answer(Registry* registry, const Carrier& carrier, int32_t code, uid_t sender,
            const android::Parcel& body, android::status_t* status, android::Parcel* reply,
            std::shared_ptr<const std::vector<uint8_t>>* listing) {
    *status = android::OK;
    // A range check, so it relies on the manager's codes being contiguous from kPing to kAdd.
    if (code < kPing || code > kAdd) {
        *status = android::UNKNOWN_TRANSACTION;
        return false;
    }
    // A refusal is an answer, hence true: the caller sends the status, and the body stays unread.
    if (!android::mayTalkWith(sender)) {
        *status = android::PERMISSION_DENIED;
        return true;
    }
    // Read first because an ADD's service follows its name in the body.
    const android::String16 name = code == kCheck || code == kAdd ? body.readString16()
                                                                  : android::String16();
    Service service;
    // The uid is the one the transport reports for the sender; a CHECK that finds its name
    // overwrites it with the registrant's.
    service.uid = sender;
    if (body.errorCheck() != android::OK ||
        (code == kAdd && !carrier.readService(body, &service))) {
        *status = android::BAD_VALUE;
        return false;
    }
    // A ping matches no branch and is answered by OK with no data.
    if (code == kAdd) {
        *status = carrier.add(name, service);
    } else if (code == kList && listing != nullptr) {
        *listing = registry->listing();
    } else if (code == kList) {
        registry->writeListing(reply);
    } else if (code == kCheck) {
        const bool found =
            carrier.find ? carrier.find(name, &service) : registry->find(name, &service);
        // A 0 ends the answer; after a 1 the service follows.
        reply->writeInt32(found ? 1 : 0);
        if (found) carrier.writeService(service, reply);
    }
    return true;
}

}  // namespace servicemanager
