// The service manager's request handling, fed an arbitrary byte stream as one
// client connection's frames: request decoding and the registry behind it.
// The stream is cut into frames as the serving loop cuts it (a length, then
// that many bytes, at most 1 MiB); the connection ends at the first request
// that is refused, or where the bytes run out.
#include "Le32.h"
#include "Registry.h"
#include "ManagerLoops.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    servicemanager::Registry registry(android::wire::kMaxReply);
    // Root, so that registrations are taken and the registry is exercised.
    const android::FramePeer peer{1, 0, 0, 0};
    size_t at = 0;
    while (size - at >= android::wire::kHeaderSize) {
        const size_t len = android::loadLe32(data + at);
        at += android::wire::kHeaderSize;
        if (len > android::wire::kMaxRequest || len > size - at) break;
        android::FrameReply reply;
        if (!servicemanager::answerSocketRequest(&registry, peer, data + at, len, &reply)) break;
        at += len;
    }
    registry.forgetOwner(servicemanager::Owner(peer.id));
    // Whatever the client registered went with its connection.
    android::Parcel listing;
    registry.writeListing(&listing);
    if (listing.readInt32() != 0 || registry.owns(servicemanager::Owner(peer.id))) __builtin_trap();
    return 0;
}
