// The floor of `service call NAME CODE [i32 N | s16 TEXT]...` on the kernel's
// binder driver, built and linked as the tool is (C++, the C++ library
// loaded): the lookup (CHECK to handle 0), the descriptor query, the call
// with the interface token and the arguments, and the Result line in one
// write, rendered as the tool renders a reply parcel. The lookup's buffer
// holds the handle's reference until the call is answered.
//
// usage: bench-driver-call-floor NAME CODE [i32 N | s16 TEXT]...
#include "driver_client.h"

#include <cstdio>

using namespace floor_client;

namespace {

uint8_t gSend[4096];
size_t gSent = 0;

void put32(uint32_t v) {
    memcpy(gSend + gSent, &v, sizeof v);
    gSent += sizeof v;
}

// A UTF-16 string of the wire layout from ASCII text.
void putString(const char* text, size_t units) {
    put32(uint32_t(units));
    for (size_t i = 0; i <= units; ++i) {
        const uint16_t unit = i < units ? uint8_t(text[i]) : 0;
        memcpy(gSend + gSent + 2 * i, &unit, 2);
    }
    gSent += ((units + 1) * 2 + 3) & ~size_t(3);
}

// Bytes [0, len) of p as little-endian words of hex digits, one blank between.
size_t hexWords(const uint8_t* p, size_t len, char* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (size_t off = 0; off < len; off += 4) {
        if (off > 0) out[n++] = ' ';
        for (size_t i = len - off < 4 ? len - off : 4; i > 0; --i) {
            out[n++] = kHex[p[off + i - 1] >> 4];
            out[n++] = kHex[p[off + i - 1] & 0xF];
        }
    }
    return n;
}

size_t printable(const uint8_t* p, size_t len, char* out) {
    for (size_t i = 0; i < len; ++i) out[i] = (p[i] >= 0x20 && p[i] <= 0x7e) ? char(p[i]) : '.';
    return len;
}

// The reply as the tool prints it: up to 16 bytes on the line, more in rows
// of 16 with their offsets.
size_t render(const Reply& reply, char* out) {
    size_t n = size_t(sprintf(out, "Result: Parcel("));
    if (reply.size == 0) return n + size_t(sprintf(out + n, "NULL)\n"));
    if (reply.size <= 16) {
        n += hexWords(reply.data, reply.size, out + n);
        out[n++] = ' ';
        out[n++] = '\'';
        n += printable(reply.data, reply.size, out + n);
        return n + size_t(sprintf(out + n, "')\n"));
    }
    for (size_t row = 0; row < reply.size; row += 16) {
        const size_t len = reply.size - row < 16 ? reply.size - row : 16;
        n += size_t(sprintf(out + n, "\n  0x%08zx: ", row));
        const size_t words = hexWords(reply.data + row, len, out + n);
        memset(out + n + words, ' ', 35 - words);
        n += 35;
        out[n++] = ' ';
        out[n++] = '\'';
        const size_t chars = printable(reply.data + row, len, out + n);
        memset(out + n + chars, ' ', 16 - chars);
        n += 16;
        out[n++] = '\'';
    }
    return n + size_t(sprintf(out + n, ")\n"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || !openDevice()) {
        fprintf(stderr, "usage: BINDER_DEVICE=PATH bench-driver-call-floor NAME CODE [i32 N | s16 TEXT]...\n");
        return 2;
    }
    putString(argv[1], strlen(argv[1]));
    Reply check;
    uint32_t handle = 0;
    if (!transact(0, android::manager::kCheck, gSend, gSent, &check) || !checkedHandle(check, &handle)) return 1;
    Reply descriptor;
    if (!transact(handle, kInterfaceTransaction, nullptr, 0, &descriptor)) return 1;
    const size_t descriptorBytes = stringBytes(descriptor.data, descriptor.data + descriptor.size);
    if (descriptorBytes == 0) return 1;

    gSent = 0;
    put32(0);
    memcpy(gSend + gSent, descriptor.data, descriptorBytes);
    gSent += descriptorBytes;
    for (int i = 3; i + 1 < argc && gSent < sizeof gSend - 1024; i += 2) {
        if (strcmp(argv[i], "i32") == 0) put32(uint32_t(atoi(argv[i + 1])));
        if (strcmp(argv[i], "s16") == 0) putString(argv[i + 1], strlen(argv[i + 1]));
    }
    freeLater(descriptor);
    Reply result;
    if (!transact(handle, uint32_t(atoi(argv[2])), gSend, gSent, &result)) return 1;

    static char text[1 << 16];
    size_t length = result.size < 2048 ? render(result, text) : 0;
    if (length == 0 || !writeOut(text, &length)) return 1;
    freeLater(result);
    freeLater(check);
    if (!flushQueue()) return 1;
    close(gDevice);
    return 0;
}
