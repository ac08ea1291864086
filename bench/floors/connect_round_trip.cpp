// The floor of a first contact: a client connects to a Unix-socket server,
// makes one round trip and closes. The server does the least a server can:
// it accepts and answers on one thread, one connection after the other.
// Measured hot (back to back) and cold (after a pause, both sides idle), as
// the round-trip floor is; a command's first contact with each server is
// the cold kind, since the servers wait idle between two runs.
//
// usage: bench-connect-round-trip RUNS BATCH PAUSE_US
#include "../harness/sample.h"
#include "echo_message.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void serveForever(int listenFd) {
    for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        bench::echoUntilClosed(fd);
        close(fd);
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

void pause(long micros) {
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RUNS BATCH PAUSE_US\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int batch = std::atoi(argv[2]);
    const long pauseUs = std::atol(argv[3]);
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
    if (child == 0) serveForever(listenFd);
    close(listenFd);
    bool ok = true;
    auto contact = [&] { ok = connectAndAsk(addr) && ok; };
    const int coldBatch = batch / 10 > 0 ? batch / 10 : 1;
    std::vector<double> hot, cold;
    for (int i = 0; i < batch; ++i) contact();
    for (int r = 0; r < runs; ++r) {
        hot.push_back(bench::sampleMicros(1, batch, 0, contact)[0]);
        double total = 0;
        for (int i = 0; i < coldBatch; ++i) {
            pause(pauseUs);
            const std::int64_t t0 = bench::nowNs();
            contact();
            total += double(bench::nowNs() - t0) / 1000.0;
        }
        cold.push_back(total / coldBatch);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    unlink(path.c_str());
    if (!ok) return 1;
    bench::printFigure("floor.connect_hot", "us", hot);
    bench::printFigure("floor.connect_cold", "us", cold);
    return 0;
}
