// The one place that picks the transport, what both transports' clients of
// the manager share, and the device's entry points that go to the transport.
#include <binder/ProcessState.h>

#include "Streams.h"
#include "Transport.h"

#include <algorithm>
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

bool readServiceNames(const Parcel& reply, Vector<String16>* names) {
    int32_t count = 0;
    if (reply.readInt32(&count) != OK || count < 0) return false;
    // Room for every name at once, up to as many as the reply has room for:
    // a name takes at least 8 bytes (its length, and its end padded).
    const size_t fits = (reply.dataSize() - reply.dataPosition()) / 8;
    names->setCapacity(names->size() + std::min(size_t(count), fits));
    for (int32_t i = 0; i < count; ++i) {
        String16 name = reply.readString16();
        if (reply.errorCheck() != OK) return false;
        names->add(std::move(name));
    }
    return true;
}

}  // namespace transport

sp<IServiceManager> defaultServiceManager() { return transport::current().serviceManager(); }

bool watchServiceManager(void (*gone)()) { return transport::current().watchManager(gone); }

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* s = new sp<ProcessState>(new ProcessState());
    return *s;
}

void ProcessState::startThreadPool() { transport::current().startThreadPool(); }

}  // namespace android
