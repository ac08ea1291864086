// The round-trip floor: two processes on one persistent Unix stream socket,
// the parent sends a small request and waits for the child's equal-sized
// answer. This is what one synchronous transaction costs at the least.
//
// usage: floor-socket-round-trip RUNS BATCH
#include "../harness/sample.h"
#include "echo_message.h"

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RUNS BATCH\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[1]);
    int batch = std::atoi(argv[2]);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(fds[0]);
        bench::echoUntilClosed(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    char buf[bench::kMessageBytes] = {};
    bool ok = true;
    auto roundTrip = [&] {
        ok = ok && bench::transferMessage(fds[0], buf, true) &&
             bench::transferMessage(fds[0], buf, false);
    };
    std::vector<double> samples = bench::sampleMicros(runs, batch, batch, roundTrip);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ok) return 1;
    bench::printFigure("floor.socket_round_trip", "us", samples);
    return 0;
}
