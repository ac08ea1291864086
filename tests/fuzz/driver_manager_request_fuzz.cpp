// The driver manager's request handler fed a client's transaction as the
// driver delivers it: a code, the sender, the offsets it lists and the data.
// Bytes: code (4), whether the sender is this user (1), the offset count
// (1, at most 4), the offsets (8 each), then the data. The registry stays
// sound: whatever was registered lists whole, and a request that fails
// registers nothing.
#include "ManagerLoops.h"
#include "Registry.h"

#include <binder/Parcel.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    android::kernel::Incoming in{};
    memcpy(&in.code, data, sizeof in.code);
    in.senderEuid = (data[4] & 1) ? geteuid() : geteuid() + 1;
    const size_t count = data[5] % 5;
    size_t at = 6;
    std::vector<binder_size_t> offsets;
    for (size_t i = 0; i < count && size - at >= sizeof(uint64_t); ++i, at += sizeof(uint64_t)) {
        uint64_t offset;
        memcpy(&offset, data + at, sizeof offset);
        offsets.push_back(binder_size_t(offset));
    }
    // The data on a heap block of its own size, so that an overread shows.
    const std::vector<uint8_t> body(data + at, data + size);
    in.data = body.data();
    in.size = body.size();
    in.offsets = offsets.data();
    in.offsetCount = offsets.size();

    servicemanager::Registry registry(size_t(1) << 19);
    android::kernel::Outgoing out;
    servicemanager::answerDriverRequest(&registry, in, &out);

    android::Parcel listing;
    registry.writeListing(&listing);
    listing.setDataPosition(0);
    const int32_t listed = listing.readInt32();
    for (int32_t i = 0; i < listed; ++i) listing.readString16();
    if (listing.errorCheck() != android::OK) __builtin_trap();
    if (out.status != android::OK && listed != 0) __builtin_trap();
    return 0;
}
