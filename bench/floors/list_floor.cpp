// The floor of `service list` on sockets: the fewest calls that any client
// of these servers makes to print the same lines under the same rules for
// its output. One connection to the manager and one to each serving
// process, kept to the end (a non-blocking connect made blocking, the
// peer's user asked, as every client must); one send and one receive per
// request: the listing, then per service one lookup and one descriptor
// query. The text streams may gather output across requests to the manager
// but must pass it on before a transaction to a service object, so the
// text gathered so far (the rest of the line before, the start of this one)
// goes out in one write right before each descriptor query, and the rest at
// the end: one write per line. Nothing else: no parcels, no strings on the
// heap, names and descriptors copied as they arrive.
//
// usage: bench-list-floor
// The manager socket comes from SERVICEMANAGER_SOCKET.
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "Le32.h"
#include "Wire.h"

namespace {

constexpr uint32_t kInterfaceTransaction = 0x5F4E5446;

using android::loadLe32;
using android::storeLe32;

int connectTo(const char* address, size_t length) {
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    if (length >= sizeof sun.sun_path) return -1;
    memcpy(sun.sun_path, address, length);
    const bool abstract = length > 0 && address[0] == '\0';
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + length + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sun), len) != 0) return -1;
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    // Made with no status flag but O_NONBLOCK: clearing them all makes it
    // blocking in one call, as the platform does.
    if (fcntl(fd, F_SETFL, 0) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) {
        return -1;
    }
    return fd;
}

// Sends one frame (header and body in one call) and receives the reply's
// body into reply; one receive when the reply fits the buffer at hand.
bool ask(int fd, uint8_t* frame, size_t bodyLength, std::vector<uint8_t>& reply) {
    storeLe32(frame, uint32_t(bodyLength));
    if (send(fd, frame, 4 + bodyLength, MSG_NOSIGNAL) != ssize_t(4 + bodyLength)) return false;
    size_t got = 0;
    size_t want = 4;
    while (got < want) {
        const ssize_t n = recv(fd, reply.data() + got, reply.size() - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
        if (got >= 4 && want == 4) {
            want = 4 + loadLe32(reply.data());
            if (want > reply.size()) reply.resize(want);
        }
    }
    return true;
}

// A UTF-16 string of the wire layout at p: its units, narrowed to their low
// bytes (the benchmark's names are ASCII), appended to out; returns the
// bytes it takes, or 0 when it does not fit before end or in room.
size_t takeString(const uint8_t* p, const uint8_t* end, char* out, size_t room, size_t* outLength) {
    if (end - p < 4) return 0;
    const uint32_t units = loadLe32(p);
    const size_t bytes = (4 + (size_t(units) + 1) * 2 + 3) & ~size_t(3);
    if (size_t(end - p) < bytes || units > room - *outLength) return 0;
    for (uint32_t i = 0; i < units; ++i) out[(*outLength)++] = char(p[4 + 2 * i]);
    return bytes;
}

// A byte string of the wire layout at p (count, bytes, padding to 4) into
// out; returns the bytes it takes, or 0 when it does not fit before end.
size_t takeBytes(const uint8_t* p, const uint8_t* end, char* out, size_t room, size_t* outLength) {
    if (end - p < 4) return 0;
    const uint32_t count = loadLe32(p);
    const size_t bytes = (4 + size_t(count) + 3) & ~size_t(3);
    if (size_t(end - p) < bytes || count > room) return 0;
    memcpy(out, p + 4, count);
    *outLength = count;
    return bytes;
}

struct Server {
    std::string endpoint;
    int fd;
};

int serverFor(std::vector<Server>& servers, const char* endpoint, size_t length) {
    for (const Server& s : servers) {
        if (s.endpoint.size() == length && memcmp(s.endpoint.data(), endpoint, length) == 0) return s.fd;
    }
    const int fd = connectTo(endpoint, length);
    if (fd >= 0) servers.push_back({std::string(endpoint, length), fd});
    return fd;
}

// Passes the gathered text on and empties it.
bool writeOut(char* text, size_t* length) {
    if (*length == 0) return true;
    const bool whole = write(STDOUT_FILENO, text, *length) == ssize_t(*length);
    *length = 0;
    return whole;
}

}  // namespace

int main(int argc, char**) {
    const char* path = getenv("SERVICEMANAGER_SOCKET");
    if (path == nullptr || argc != 1) {
        fprintf(stderr, "usage: SERVICEMANAGER_SOCKET=PATH bench-list-floor\n");
        return 2;
    }
    const int manager = connectTo(path, strlen(path));
    if (manager < 0) return 1;
    std::vector<uint8_t> listing(1 << 16);
    std::vector<uint8_t> reply(1 << 12);
    uint8_t frame[4 + 4096];

    storeLe32(frame + 4, uint32_t(android::wire::kOpList));
    if (!ask(manager, frame, 4, listing) || loadLe32(listing.data() + 4) != 0) return 1;
    const uint32_t count = loadLe32(listing.data() + 8);
    const uint8_t* next = listing.data() + 12;
    const uint8_t* end = listing.data() + 4 + loadLe32(listing.data());

    // Room for the rest of one line and the whole of the next.
    char line[8192];
    size_t length = size_t(snprintf(line, sizeof line, "Found %u services:\n", count));

    std::vector<Server> servers;
    for (uint32_t i = 0; i < count; ++i) {
        // The name goes into the lookup exactly as the listing carried it.
        char name[2048];
        size_t nameLength = 0;
        const size_t nameBytes = takeString(next, end, name, sizeof name, &nameLength);
        if (nameBytes == 0 || 8 + nameBytes > sizeof frame) return 1;
        storeLe32(frame + 4, uint32_t(android::wire::kOpCheck));
        memcpy(frame + 8, next, nameBytes);
        next += nameBytes;
        if (!ask(manager, frame, 4 + nameBytes, reply)) return 1;

        length += size_t(snprintf(line + length, sizeof line - length, "%u\t", i));
        memcpy(line + length, name, nameLength);
        length += nameLength;
        memcpy(line + length, ": [", 3);
        length += 3;

        const uint8_t* r = reply.data() + 4;
        const uint8_t* replyEnd = reply.data() + 4 + loadLe32(reply.data());
        if (loadLe32(r) == 0 && loadLe32(r + 4) != 0) {
            char endpoint[256];
            size_t endpointLength = 0;
            const size_t endpointBytes = takeBytes(r + 8, replyEnd, endpoint, sizeof endpoint, &endpointLength);
            if (endpointBytes == 0 || replyEnd - (r + 8 + endpointBytes) < 4) return 1;
            const uint32_t handle = loadLe32(r + 8 + endpointBytes);
            const int server = serverFor(servers, endpoint, endpointLength);
            storeLe32(frame + 4, handle);
            storeLe32(frame + 8, kInterfaceTransaction);
            storeLe32(frame + 12, 0);
            if (server < 0 || !writeOut(line, &length) || !ask(server, frame, 12, reply)) return 1;
            if (loadLe32(reply.data() + 4) == 0) {
                takeString(reply.data() + 8, reply.data() + 4 + loadLe32(reply.data()), line, sizeof line - 2,
                           &length);
            }
        }
        memcpy(line + length, "]\n", 2);
        length += 2;
        // Lines of services that went away gather with no query between
        // them: they go out before the next line could not fit.
        if (length > sizeof line - 4096 && !writeOut(line, &length)) return 1;
    }
    if (!writeOut(line, &length)) return 1;
    for (const Server& s : servers) close(s.fd);
    close(manager);
    return 0;
}
