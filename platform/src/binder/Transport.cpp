// The one place that picks the transport.
#include "ManagerWatch.h"
#include "StreamHooks.h"
#include "Transport.h"

#include <cstdlib>

namespace android {
namespace transport {

const char* binderDevice() {
    static const char* const device = [] {
        const char* named = getenv("BINDER_DEVICE");
        return named != nullptr && *named != '\0' ? named : nullptr;
    }();
    return device;
}

const Transport& current() { return binderDevice() != nullptr ? kKernel : kSocket; }

void complainOf(const Complaints& words, const char* what, Trouble trouble,
                std::atomic<bool>* toldGone) {
    if (trouble == kGone && toldGone->exchange(true)) return;
    streams::complain("cannot %s: %s", what, words.why[trouble]);
}

void complainOfManager(const Complaints& words, const char* where, Trouble trouble) {
    streams::complain("the service manager %s %s %s", words.at, where,
                      trouble == kRefused ? "refused this user" : "does not answer");
}

void complainOfStranger(const char* where, uid_t uid) {
    streams::complain("%s is served by uid %u, not this user or root", where, unsigned(uid));
}

}  // namespace transport

sp<IServiceManager> defaultServiceManager() { return transport::current().serviceManager(); }

bool watchServiceManager(void (*gone)()) { return transport::current().watchManager(gone); }

}  // namespace android
