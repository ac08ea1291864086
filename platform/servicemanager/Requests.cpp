// The manager's answers, whichever transport asks.
#include "Requests.h"

#include <unistd.h>

namespace servicemanager {

Answer answer(Registry* registry, const Request& request) {
    Answer a;
    if (request.sender != 0 && request.sender != geteuid()) {
        a.status = android::PERMISSION_DENIED;
        return a;
    }
    switch (request.op) {
    case Op::kPing:
        break;
    case Op::kCheck:
        a.found = registry->find(request.name, &a.service);
        break;
    case Op::kList:
        a.listing = registry->listing();
        break;
    case Op::kAdd:
        a.status = registry->add(request.name, request.service);
        break;
    }
    return a;
}

}  // namespace servicemanager
