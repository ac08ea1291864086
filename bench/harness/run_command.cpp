// Times a whole command the way a script runs it: its standard output goes
// into a pipe that this program reads to the end. Per run: the wall time
// from the fork to the reaped exit with the pipe drained, and the CPU time
// of the command's process (user and system, from wait4).
//
// usage: bench-run-command KEY RUNS WARMUP COMMAND [ARG...]
//        bench-run-command --interleave RUNS WARMUP KEY COMMAND [ARG...] -- KEY COMMAND [ARG...] ...
// Prints KEY.wall, KEY.cpu, KEY.user and KEY.sys in microseconds, one
// sample per run. With --interleave the commands take turns, one run each
// per round, so that a change of the machine's state over the runs reaches
// all of them alike. Fails when a run does not exit with status 0.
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

struct Measured {
    std::string key;
    char** command;
    std::vector<double> wall, cpu, user, sys;
};

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s KEY RUNS WARMUP COMMAND [ARG...]\n"
                 "       %s --interleave RUNS WARMUP KEY COMMAND [ARG...] [-- KEY COMMAND [ARG...]]...\n",
                 self, self);
    return 2;
}

int main(int argc, char** argv) {
    std::vector<Measured> commands;
    int runs = 0, warmup = 0;
    if (argc >= 6 && std::string(argv[1]) == "--interleave") {
        runs = std::atoi(argv[2]);
        warmup = std::atoi(argv[3]);
        // Each group is KEY COMMAND [ARG...], ended by "--" (made the end of
        // its command's argv) or by the end of the line.
        int i = 4;
        while (i < argc) {
            Measured m;
            m.key = argv[i++];
            m.command = argv + i;
            while (i < argc && std::string(argv[i]) != "--") ++i;
            if (m.command == argv + i) return usage(argv[0]);
            if (i < argc) argv[i++] = nullptr;
            commands.push_back(std::move(m));
        }
    } else if (argc >= 5) {
        runs = std::atoi(argv[2]);
        warmup = std::atoi(argv[3]);
        Measured m;
        m.key = argv[1];
        m.command = argv + 4;
        commands.push_back(std::move(m));
    } else {
        return usage(argv[0]);
    }
    for (int r = -warmup; r < runs; ++r) {
        for (Measured& m : commands) {
            Times t;
            if (!runOnce(m.command, &t)) {
                std::fprintf(stderr, "%s: %s failed\n", argv[0], m.command[0]);
                return 1;
            }
            if (r < 0) continue;
            m.wall.push_back(t.wall);
            m.cpu.push_back(t.user + t.sys);
            m.user.push_back(t.user);
            m.sys.push_back(t.sys);
        }
    }
    for (const Measured& m : commands) {
        bench::printFigure(m.key + ".wall", "us", m.wall);
        bench::printFigure(m.key + ".cpu", "us", m.cpu);
        bench::printFigure(m.key + ".user", "us", m.user);
        bench::printFigure(m.key + ".sys", "us", m.sys);
    }
    return 0;
}
