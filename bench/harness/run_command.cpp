// Times a whole command the way a script runs it: its standard output goes
// into a pipe that this program reads to the end. Per run: the wall time
// from the fork to the reaped exit with the pipe drained, and the CPU time
// of the command's process (user and system, from wait4: their split at the
// kernel's tick is coarse, their sum exact).
//
// usage: bench-run-command RUNS WARMUP KEY COMMAND [ARG...] [-- KEY COMMAND [ARG...]]...
// Prints KEY.wall and KEY.cpu in microseconds, one
// sample per run, in the harness's line format (KEY UNIT s1 s2 ...). The
// commands take turns, one run each per round, so that a change of the
// machine's state over the runs reaches all of them alike. Fails when a run
// does not exit with status 0.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double micros(const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void printFigure(const std::string& key, const std::vector<double>& samples) {
    std::printf("%s us", key.c_str());
    for (double s : samples) std::printf(" %.4f", s);
    std::printf("\n");
}

// One run; false when the command could not run or failed.
bool runOnce(char** command, double* wall, double* cpu) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const std::int64_t start = nowNs();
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
    *wall = double(nowNs() - start) / 1000.0;
    *cpu = micros(usage.ru_utime) + micros(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

struct Measured {
    std::string key;
    char** command;
    std::vector<double> wall, cpu;
};

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s RUNS WARMUP KEY COMMAND [ARG...] [-- KEY COMMAND [ARG...]]...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    // Each group is KEY COMMAND [ARG...], ended by "--" (made the end of its
    // command's argv) or by the end of the line.
    std::vector<Measured> commands;
    for (int i = 3; i < argc;) {
        Measured m;
        m.key = argv[i++];
        m.command = argv + i;
        while (i < argc && std::string(argv[i]) != "--") ++i;
        if (m.command == argv + i) return 2;
        if (i < argc) argv[i++] = nullptr;
        commands.push_back(std::move(m));
    }
    for (int r = -warmup; r < runs; ++r) {
        for (Measured& m : commands) {
            double wall = 0, cpu = 0;
            if (!runOnce(m.command, &wall, &cpu)) {
                std::fprintf(stderr, "%s: %s failed\n", argv[0], m.command[0]);
                return 1;
            }
            if (r < 0) continue;
            m.wall.push_back(wall);
            m.cpu.push_back(cpu);
        }
    }
    for (const Measured& m : commands) {
        printFigure(m.key + ".wall", m.wall);
        printFigure(m.key + ".cpu", m.cpu);
    }
    return 0;
}
