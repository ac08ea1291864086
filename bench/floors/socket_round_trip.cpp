// The round-trip floor: two processes on one persistent Unix stream socket;
// the parent sends a small request and waits for the child's equal-sized
// answer. This is what one synchronous transaction costs at the least, in
// each of the two states the peers can be in:
//
//   hot   round trips back to back: neither side has been idle long
//         enough to leave its CPU, so each wake-up is quick;
//   cold  a pause before every round trip, so both sides wait idle and
//         each is woken from there.
//
// Hot and cold batches alternate, so both see the machine in the same state.
//
// usage: bench-socket-round-trip RUNS BATCH PAUSE_US
#include "../harness/sample.h"
#include "echo_message.h"

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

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
    // A cold batch is timed trip by trip, leaving out the pauses.
    const int coldBatch = batch / 20 > 0 ? batch / 20 : 1;
    std::vector<double> hot, cold;
    for (int i = 0; i < batch; ++i) roundTrip();
    for (int r = 0; r < runs; ++r) {
        hot.push_back(bench::sampleMicros(1, batch, 0, roundTrip)[0]);
        double total = 0;
        for (int i = 0; i < coldBatch; ++i) {
            pause(pauseUs);
            const std::int64_t t0 = bench::nowNs();
            roundTrip();
            total += double(bench::nowNs() - t0) / 1000.0;
        }
        cold.push_back(total / coldBatch);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ok) return 1;
    bench::printFigure("floor.round_trip_hot", "us", hot);
    bench::printFigure("floor.round_trip_cold", "us", cold);
    return 0;
}
