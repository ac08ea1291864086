// The service manager's request handling, fed an arbitrary byte stream as one
// client connection: framing, request decoding and the registry behind it.
// The bytes go in through a socket pair; a drainer thread empties the replies
// so that the manager never blocks on a full socket.
#include "Connection.h"
#include "Registry.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return 0;
    std::thread sender([&] {
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        shutdown(sv[1], SHUT_WR);
    });
    std::thread drainer([&] {
        char sink[4096];
        while (recv(sv[1], sink, sizeof sink, 0) > 0) {
        }
    });
    servicemanager::Registry registry;
    servicemanager::serveClient(sv[0], &registry);  // closes sv[0]
    sender.join();
    drainer.join();
    close(sv[1]);
    // Whatever the client registered went with its connection.
    if (!registry.names().empty()) __builtin_trap();
    return 0;
}
