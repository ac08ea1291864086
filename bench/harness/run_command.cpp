// Times a whole command the way a script runs it: its standard output goes
// into a pipe that this program reads to the end. Per run: the wall time
// from the fork to the reaped exit with the pipe drained, and the CPU time
// of the command's process (user and system, from wait4).
//
// usage: bench-run-command KEY RUNS WARMUP COMMAND [ARG...]
// Prints KEY.wall, KEY.cpu, KEY.user and KEY.sys in microseconds, one
// sample per run. Fails when a run does not exit with status 0.
#include "sample.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Times {
    double wall = 0, user = 0, sys = 0;
};

double micros(const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

// One run; false when the command could not run or failed.
bool runOnce(char** command, Times* times) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const std::int64_t start = bench::nowNs();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDERR_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    close(out[1]);
    static char sink[1 << 16];
    ssize_t n;
    while ((n = read(out[0], sink, sizeof sink)) != 0) {
        if (n < 0 && errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    times->wall = double(bench::nowNs() - start) / 1000.0;
    times->user = micros(usage.ru_utime);
    times->sys = micros(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s KEY RUNS WARMUP COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    const std::string key = argv[1];
    const int runs = std::atoi(argv[2]);
    const int warmup = std::atoi(argv[3]);
    char** command = argv + 4;
    std::vector<double> wall, cpu, user, sys;
    for (int r = -warmup; r < runs; ++r) {
        Times t;
        if (!runOnce(command, &t)) {
            std::fprintf(stderr, "%s: %s failed\n", argv[0], command[0]);
            return 1;
        }
        if (r < 0) continue;
        wall.push_back(t.wall);
        cpu.push_back(t.user + t.sys);
        user.push_back(t.user);
        sys.push_back(t.sys);
    }
    bench::printFigure(key + ".wall", "us", wall);
    bench::printFigure(key + ".cpu", "us", cpu);
    bench::printFigure(key + ".user", "us", user);
    bench::printFigure(key + ".sys", "us", sys);
    return 0;
}
