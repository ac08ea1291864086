// What a fresh connection adds: a client connects to a Unix-socket server
// that serves each accepted connection on a thread of its own (as the host's
// service manager and service processes do), makes one round trip and
// closes. Not part of the floor models; it tells how much of a command's
// cost above its model the two connections of a run take.
//
// usage: bench-connect-round-trip RUNS BATCH
#include "../harness/sample.h"
#include "echo_message.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void serveConnection(int fd) {
    bench::echoUntilClosed(fd);
    close(fd);
}

[[noreturn]] void acceptForever(int listenFd) {
    for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd >= 0) std::thread(serveConnection, fd).detach();
    }
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    return addr;
}

bool connectAndAsk(const sockaddr_un& addr) {
    char buf[bench::kMessageBytes] = {};
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
              bench::transferMessage(fd, buf, true) && bench::transferMessage(fd, buf, false);
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RUNS BATCH\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[1]);
    int batch = std::atoi(argv[2]);
    std::string path = "/tmp/zilodec-bench-connect." + std::to_string(getpid());
    sockaddr_un addr = addressOf(path);
    int listenFd = socket(AF_UNIX, SOCK_STREAM, 0);
    unlink(path.c_str());
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd, 128) != 0) {
        std::fprintf(stderr, "%s: cannot listen on %s\n", argv[0], path.c_str());
        return 1;
    }
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) acceptForever(listenFd);
    close(listenFd);
    bool ok = true;
    std::vector<double> samples =
        bench::sampleMicros(runs, batch, batch, [&] { ok = connectAndAsk(addr) && ok; });
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    unlink(path.c_str());
    if (!ok) return 1;
    bench::printFigure("floor.connect_round_trip", "us", samples);
    return 0;
}
