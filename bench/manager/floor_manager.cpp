// The floor of the service manager under load: a minimal server on a Unix
// socket that answers the same lookup frames as the manager (PING, and
// CHECK of COUNT names registered up front) from one epoll loop on one
// thread. Per request it reads, finds the name in a hash table of the
// names' request bytes and sends the answer prepared for it in one call;
// per connection it accepts and checks the peer's user, as every endpoint
// must. Nothing else: no parcels, no registry, no registration.
//
// usage: bench-floor-manager SOCKET_PATH PREFIX COUNT
// The names are PREFIX followed by 0 .. COUNT-1, zero-padded to the width of
// COUNT-1 (as fixture-service --many names them). Prints "ready" once it
// accepts connections, and serves until SIGTERM or SIGINT.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// The manager's ops (Wire.h) and the status it answers with.
constexpr uint32_t kOpCheck = 1;
constexpr uint32_t kOpPing = 4;
constexpr size_t kMaxRequest = size_t(1) << 20;

void append32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A String16 of the wire layout, for ASCII text.
void appendString16(std::string& out, const std::string& text) {
    append32(out, uint32_t(text.size()));
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    out.append(2, '\0');
    while (out.size() % 4 != 0) out.push_back('\0');
}

// A whole reply frame: the length, then the body.
std::string frame(const std::string& body) {
    std::string f;
    append32(f, uint32_t(body.size()));
    return f + body;
}

struct Connection {
    std::vector<uint8_t> in;
};

volatile sig_atomic_t gStop = 0;

void onStop(int) { gStop = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s SOCKET_PATH PREFIX COUNT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1], prefix = argv[2];
    const int count = atoi(argv[3]);
    const int width = int(std::to_string(count > 1 ? count - 1 : 0).size());

    // Every name's CHECK request body (op and name) to its answer's frame:
    // found, an endpoint, a handle and the owner's user, as the manager gives.
    std::unordered_map<std::string, std::string> answers;
    const std::string endpoint = std::string(1, '\0') + "bench-floor-manager";
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        const std::string name = prefix + std::string(size_t(width) - index.size(), '0') + index;
        std::string request;
        append32(request, kOpCheck);
        appendString16(request, name);
        std::string body;
        append32(body, 0);
        append32(body, 1);
        append32(body, uint32_t(endpoint.size()));
        body += endpoint;
        while (body.size() % 4 != 0) body.push_back('\0');
        append32(body, uint32_t(i + 1));
        append32(body, uint32_t(geteuid()));
        answers.emplace(request, frame(body));
    }
    std::string okBody;
    append32(okBody, 0);
    const std::string ok = frame(okBody);
    std::string notFoundBody = okBody;
    append32(notFoundBody, 0);
    const std::string notFound = frame(notFoundBody);

    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    if (path.size() >= sizeof sun.sun_path) return 1;
    memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0 ||
        listen(listener, 1024) != 0) {
        perror("bench-floor-manager: listen");
        return 1;
    }
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    signal(SIGTERM, onStop);
    signal(SIGINT, onStop);
    signal(SIGPIPE, SIG_IGN);
    printf("ready\n");
    fflush(stdout);

    std::unordered_map<int, Connection> connections;
    uint8_t chunk[1 << 16];
    epoll_event events[64];
    while (gStop == 0) {
        const int n = epoll_wait(ep, events, 64, -1);
        for (int e = 0; e < n; ++e) {
            const int fd = events[e].data.fd;
            if (fd == listener) {
                for (;;) {
                    const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (c < 0) break;
                    ucred peer{};
                    socklen_t length = sizeof peer;
                    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                        (peer.uid != 0 && peer.uid != geteuid())) {
                        close(c);
                        continue;
                    }
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    connections[c];
                }
                continue;
            }
            Connection& conn = connections[fd];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            bool broken = got <= 0;
            if (!broken) conn.in.insert(conn.in.end(), chunk, chunk + got);
            size_t pos = 0;
            while (!broken && conn.in.size() - pos >= 4) {
                const size_t length = load32(conn.in.data() + pos);
                if (length < 4 || length > kMaxRequest) {
                    broken = true;
                    break;
                }
                if (conn.in.size() - pos - 4 < length) break;
                const uint8_t* body = conn.in.data() + pos + 4;
                const std::string* answer = &notFound;
                if (load32(body) == kOpPing) {
                    answer = &ok;
                } else {
                    auto it = answers.find(std::string(reinterpret_cast<const char*>(body), length));
                    if (it != answers.end()) answer = &it->second;
                }
                if (send(fd, answer->data(), answer->size(), MSG_NOSIGNAL) != ssize_t(answer->size())) {
                    broken = true;
                }
                pos += 4 + length;
            }
            if (broken) {
                close(fd);
                connections.erase(fd);
            } else {
                conn.in.erase(conn.in.begin(), conn.in.begin() + std::ptrdiff_t(pos));
            }
        }
    }
    unlink(path.c_str());
    return 0;
}
