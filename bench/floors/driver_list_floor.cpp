// The floor of `service list` on the kernel's binder driver: the fewest
// calls that any client of the driver makes to print the same lines under
// the same rules for its output. The listing, then per service one lookup
// (CHECK to handle 0) and one descriptor query (INTERFACE_TRANSACTION to the
// handle it gave), one BINDER_WRITE_READ each.
//
// The lookup's reply buffer holds a reference to the handle for as long as
// it is not freed, so it is kept until the query is answered and freed with
// the next lookup, with the query's own: no acquire, no release. Names go
// into the lookups straight from the listing's buffer in the mapping, which
// is freed last.
//
// The text streams may gather output across requests to the manager but
// must pass it on before a transaction to a service object, so the text
// gathered so far (the rest of the line before, the start of this one) goes
// out in one write right before each descriptor query, and the rest at the
// end: one write per line.
//
// usage: bench-driver-list-floor   (the device from BINDER_DEVICE)
#include "driver_client.h"

#include <cstdio>

using namespace floor_client;

int main(int argc, char**) {
    if (argc != 1 || !openDevice()) {
        fprintf(stderr, "usage: BINDER_DEVICE=PATH bench-driver-list-floor\n");
        return 2;
    }
    Reply listing;
    if (!transact(0, android::manager::kList, nullptr, 0, &listing) || listing.size < 4) return 1;
    const uint32_t count = load32(listing.data);
    const uint8_t* next = listing.data + 4;
    const uint8_t* end = listing.data + listing.size;

    // Room for the rest of one line and the whole of the next.
    static char line[1 << 16];
    size_t length = size_t(snprintf(line, sizeof line, "Found %u services:\n", count));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t nameBytes = stringBytes(next, end);
        if (nameBytes == 0) return 1;
        Reply check;
        if (!transact(0, android::manager::kCheck, next, nameBytes, &check)) return 1;

        length += size_t(snprintf(line + length, sizeof line - length, "%u\t", i));
        if (!appendString(next, line, sizeof line - 4096, &length)) return 1;
        next += nameBytes;
        memcpy(line + length, ": [", 3);
        length += 3;

        uint32_t handle = 0;
        if (checkedHandle(check, &handle)) {
            Reply descriptor;
            if (!writeOut(line, &length) ||
                !transact(handle, kInterfaceTransaction, nullptr, 0, &descriptor)) {
                return 1;
            }
            if (stringBytes(descriptor.data, descriptor.data + descriptor.size) != 0 &&
                !appendString(descriptor.data, line, sizeof line - 2, &length)) {
                return 1;
            }
            freeLater(descriptor);
        }
        freeLater(check);
        memcpy(line + length, "]\n", 2);
        length += 2;
        // Lines of services that went away gather with no query between
        // them: they go out before the next line could not fit.
        if (length > sizeof line / 2 && !writeOut(line, &length)) return 1;
    }
    freeLater(listing);
    if (!writeOut(line, &length) || !flushQueue()) return 1;
    close(gDevice);
    return 0;
}
