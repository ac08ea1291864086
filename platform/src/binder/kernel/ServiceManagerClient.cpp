// The service manager's client on the driver: requests to handle 0.
#include "KernelBackend.h"
#include "KernelProxy.h"
#include "LocalObjects.h"
#include "ManagerProtocol.h"

#include <binder/Parcel.h>

#include <cstdlib>
#include <cstring>

namespace android {
namespace kernel {

namespace {

constexpr uint32_t kManagerHandle = 0;

// Passes flags as 0. Only a lookup sets keepHandles, because the handle in its reply has to
// outlive the reply: binderFrom gives its reference to a KernelProxy.
status_t ask(uint32_t code, const Parcel& request, const std::vector<binder_size_t>& offsets,
             Received* reply, bool keepHandles) {
    return transactHandle(kManagerHandle, code, request.data(), request.dataSize(), offsets.data(),
                          offsets.size(), 0, reply, keepHandles);
}

// The object a reply carries at offset, when the offsets list it.
bool objectAt(const Received& reply, size_t offset, flat_binder_object* obj) {
    for (binder_size_t listed : reply.offsets) {
        // The offset is compared with the size before the subtraction, which is unsigned and would
        // otherwise wrap round to a huge remainder.
        if (listed == offset && offset <= reply.data.size() &&
            reply.data.size() - offset >= sizeof *obj) {
            memcpy(obj, reply.data.data() + offset, sizeof *obj);
            return true;
        }
    }
    return false;
}

// A KernelProxy takes over one strong reference, so call this once for each handle received. Any
// other object type gives null, as does a cookie that was never published.
sp<IBinder> binderFrom(const flat_binder_object& obj) {
    if (obj.hdr.type == BINDER_TYPE_HANDLE) return sp<IBinder>(new KernelProxy(obj.handle));
    // Our own object comes back as itself.
    if (obj.hdr.type == BINDER_TYPE_BINDER) return findLocal(obj.cookie);
    return nullptr;
}

// A flat object naming service to the driver; false for a kind of object
// that has no such name.
bool flatten(const sp<IBinder>& service, flat_binder_object* obj) {
    // The handle fills only part of the field it shares with the pointer, so zeroing first keeps
    // stray stack bytes out of what is sent.
    memset(obj, 0, sizeof *obj);
    if (auto* local = dynamic_cast<BBinder*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_BINDER;
        obj->binder = publishLocal(sp<BBinder>(local));
        obj->cookie = obj->binder;
        return true;
    }
    // A null service fails both casts and ends as BAD_VALUE in addService.
    if (auto* remote = dynamic_cast<KernelProxy*>(service.get())) {
        obj->hdr.type = BINDER_TYPE_HANDLE;
        obj->handle = remote->handle();
        return true;
    }
    return false;
}

class KernelServiceManager : public IServiceManager {
public:
    sp<IBinder> checkService(const String16& name) const override {
        Parcel request;
        request.writeString16(name);
        Received reply;
        if (ask(kManagerCheck, request, {}, &reply, true) != OK) return nullptr;
        flat_binder_object obj{};
        // The found word fills bytes 0 to 3 and the object starts at 4, so a hit takes at least 4
        // + 24 = 28 bytes. The size test must come first, as data[0] needs a byte to read.
        if (reply.data.size() < 4 || reply.data[0] == 0 || !objectAt(reply, 4, &obj)) return nullptr;
        return binderFrom(obj);
    }

    Vector<String16> listServices() override {
        Vector<String16> names;
        Received received;
        if (ask(kManagerList, Parcel(), {}, &received, false) != OK) return names;
        Parcel reply;
        reply.setData(received.data.data(), received.data.size());
        const int32_t count = reply.readInt32();
        // The count comes from the reply, so a read error also ends the loop; names read before it
        // are kept.
        for (int32_t i = 0; i < count && reply.errorCheck() == OK; ++i) {
            String16 name = reply.readString16();
            if (reply.errorCheck() == OK) names.add(std::move(name));
        }
        return names;
    }

    status_t addService(const String16& name, const sp<IBinder>& service) override {
        flat_binder_object obj;
        if (!flatten(service, &obj)) return BAD_VALUE;
        Parcel request;
        request.writeString16(name);
        // Taken before the object is written, so it is where the object will start. For the name
        // "ab" that is 4 length bytes, 6 for the units and their 0, and 2 of padding: 12.
        const std::vector<binder_size_t> offsets = {request.dataSize()};
        request.write(&obj, sizeof obj);
        Received reply;
        return ask(kManagerAdd, request, offsets, &reply, false);
    }
};

}  // namespace

bool selected() {
    const char* device = getenv("BINDER_DEVICE");
    return device != nullptr && *device != '\0';
}

sp<IServiceManager> serviceManager() {
    if (!openSession()) return nullptr;
    Received reply;
    // The ping makes sure a manager answers before a client is handed out.
    if (ask(kManagerPing, Parcel(), {}, &reply, false) != OK) return nullptr;
    return sp<IServiceManager>(new KernelServiceManager());
}

}  // namespace kernel
}  // namespace android
