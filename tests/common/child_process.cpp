/*
 * Runs a program as a child process for a test and gathers what it writes. ChildProcess::start
 * forks and execs with standard output, and if asked standard error, on pipes; waitForLine and
 * readOutput then move bytes from those pipes into mOutput and mErrors. waitExit, stop or the
 * destructor collects the exit, after which reaped() clears mPid and lets mReports check the run.
 * A positive mPid therefore means a child not yet waited for, and it decides whether signals,
 * waits and a new start go ahead.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testcommon {

namespace {

// Storing -1 makes a second call harmless, so closePipes can run at any time, and start can pass
// ends of a pipe it never made.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The result points into the strings of words, so words must outlive it and stay unchanged. The
// closing null is the end mark execve needs.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (std::string& w : words) result.push_back(&w[0]);
    result.push_back(nullptr);
    return result;
}

std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// Our environment with the given NAME=value entries in place of ours.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        bool overridden = false;
        for (const std::string& o : overrides) overridden = overridden || nameOf(*e) == nameOf(o);
        if (!overridden) env.emplace_back(*e);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The emulator that runs the programs of a cross-compiled build on this
// machine, with its arguments, as a CMake list; empty in a native build.
#ifdef ZILODEC_EMULATOR
const char* const kEmulator = ZILODEC_EMULATOR;
#else
const char* const kEmulator = "";
#endif

// Empty pieces are dropped: "emu;;-x" gives "emu" and "-x".
std::vector<std::string> emulatorWords() {
    std::vector<std::string> words;
    const std::string list = kEmulator;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) words.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The machine an ELF file is built for (e_machine), or 0 for any other file.
unsigned elfMachine(const char* path) {
    // e_machine lies at bytes 18 and 19 in both 32-bit and 64-bit ELF files, so 20 bytes are
    // enough.
    unsigned char header[20];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got != ssize_t(sizeof header) || memcmp(header, "\x7f" "ELF", 4) != 0) return 0;
    const bool bigEndian = header[5] == 2;  // EI_DATA: ELFDATA2MSB
    return bigEndian ? unsigned(header[18]) << 8 | header[19] : unsigned(header[19]) << 8 | header[18];
}

// A program of the build's own machine, wherever it lies (the tests copy some
// where another user can reach them); the emulator shows the test its own
// executable as /proc/self/exe.
bool isTargetProgram(const std::string& program) {
    // Without the test for 0, two files that could not be read as ELF would count as the same
    // machine.
    const unsigned machine = elfMachine(program.c_str());
    return machine != 0 && machine == elfMachine("/proc/self/exe");
}

struct Command {
    std::string file;                // what exec starts
    std::vector<std::string> words;  // its argument vector
};

// What to exec for program with argv: the program itself, or, for a program
// of a cross-compiled build, the emulator running it (-0 hands the program
// the argv[0] it would have had). Programs of this machine run as they are.
Command commandFor(const std::string& program, const std::vector<std::string>& argv) {
    std::vector<std::string> words = emulatorWords();
    if (words.empty() || !isTargetProgram(program)) return {program, argv};
    // With emulator words "emu -x", program /t/p and argv {"p", "a"}, this gives "emu -x -0 p /t/p
    // a". argv must hold at least its first word here.
    words.insert(words.end(), {"-0", argv[0], program});
    words.insert(words.end(), argv.begin() + 1, argv.end());
    return {words[0], words};
}

// Never negative, because poll takes a negative timeout as "wait forever". A rest below one
// millisecond already counts as 0.
int millisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

static std::chrono::seconds deadlineFromEnvironment() {
    // Only 1 to 3600 seconds are accepted; unset, "abc", "0" and "5000" all give 10.
    const char* text = getenv("ZILODEC_TEST_DEADLINE");
    const long seconds = text != nullptr ? strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 && seconds <= 3600 ? seconds : 10);
}

const std::chrono::seconds kDeadline = deadlineFromEnvironment();

std::string binPath(const char* program) { return std::string(ZILODEC_BIN_DIR) + "/" + program; }

ChildProcess::ChildProcess(std::vector<std::string> argv, std::function<void()> beforeExec) {
    start(argv, Options{"", {}, std::move(beforeExec)});
}

// SIGKILL cannot be caught or ignored, so the wait needs no deadline, and no zombie stays behind.
ChildProcess::~ChildProcess() {
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        reaped();
    }
    closePipes();
}

// mPid is forgotten as soon as the child is waited for: the system may give the number to another
// process, which a later kill would hit.
void ChildProcess::reaped() {
    mPid = -1;
    mReports.check(mName);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    if (mPid > 0) return false;  // one child at a time
    // Output of the previous run stays readable until this point, where the next start discards
    // it.
    closePipes();
    mOutput.clear();
    mLineStart = 0;
    mErrors.clear();
    // err stays at -1 unless standard error gets its own pipe; mErr then becomes -1 too, and
    // readOutput skips it.
    int out[2], err[2] = {-1, -1}, execReport[2];
    if (pipe2(out, O_CLOEXEC) < 0) return false;
    if (options.errors == ErrorStream::kPipe && pipe2(err, O_CLOEXEC) < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    // Closed by a successful exec; the child writes its errno there otherwise.
    if (pipe2(execReport, O_CLOEXEC) < 0) {
        for (int fd : {out[0], out[1], err[0], err[1]}) closeFd(fd);
        return false;
    }
    // Everything the child needs is made before the fork.
    Command command = commandFor(options.program.empty() ? argv[0] : options.program, argv);
    // args and envp point into command.words and env, which live until start returns. Building
    // them after the fork could hang the child if another thread held the heap lock at that
    // moment.
    std::vector<char*> args = pointers(command.words);
    const std::string& program = command.file;
    mReports.redirect(options.reportFolder);
    std::vector<std::string> env = childEnvironment(mReports.environment(options.environment));
    std::vector<char*> envp = pointers(env);
    mName = argv.empty() ? program : argv[0];

    mPid = fork();
    if (mPid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (options.errors == ErrorStream::kPipe) dup2(err[1], STDERR_FILENO);
        if (options.errors == ErrorStream::kStdout) dup2(out[1], STDERR_FILENO);
        if (options.beforeExec) options.beforeExec();
        execve(program.c_str(), args.data(), envp.data());
        // errno is saved before write can change it. _exit skips the exit handlers and the stdio
        // buffers copied from the parent, whose text would otherwise come out twice.
        const int error = errno;
        if (write(execReport[1], &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    // The parent must drop its write ends, or its reads would never see end of file, and the read
    // of execReport below would hang after a successful exec.
    close(out[1]);
    closeFd(err[1]);
    close(execReport[1]);
    mOut = out[0];
    mErr = err[0];
    int error = 0;
    ssize_t n;
    // Blocks until the exec is decided: 0 bytes mean it succeeded and closed the pipe, more mean
    // the child sent its errno. A failed fork also reads 0 bytes, hence the separate test of mPid.
    while ((n = read(execReport[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(execReport[0]);
    if (mPid < 0 || n > 0) {
        if (mPid > 0) waitpid(mPid, nullptr, 0);
        mPid = -1;  // it never ran the program: no report to look for
        closePipes();
        return false;
    }
    return true;
}

// Compares whole lines, so "ready" does not match "ready now". mLineStart moves past each line
// examined, so the next call sees only later ones: after finding "b" in "a\nb\n" it is 4.
bool ChildProcess::waitForLine(const std::string& line) {
    const auto end = Clock::now() + kDeadline;
    for (;;) {
        size_t nl;
        while ((nl = mOutput.find('\n', mLineStart)) != std::string::npos) {
            const bool found = mOutput.compare(mLineStart, nl - mLineStart, line) == 0;
            mLineStart = nl + 1;
            if (found) return true;
        }
        const int left = millisLeft(end);
        if (left == 0 || mOut < 0) return false;
        pollfd p{mOut, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and millisLeft decides whether time
        // is up.
        if (poll(&p, 1, left) <= 0) continue;
        char buf[256];
        ssize_t n = read(mOut, buf, sizeof buf);
        if (n <= 0) return false;
        mOutput.append(buf, size_t(n));
    }
}

// Serves both pipes together, so that a child blocked on a full one is not left waiting while the
// other is read. Ends at end of file on both, at the deadline, or when done, if given, returns
// true.
void ChildProcess::readOutput(Clock::time_point deadline, const std::function<bool()>& done) {
    int* fds[2] = {&mOut, &mErr};
    std::string* sinks[2] = {&mOutput, &mErrors};
    bool open[2] = {mOut >= 0, mErr >= 0};
    while ((open[0] || open[1]) && !(done && done())) {
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; i++) {
            if (!open[i]) continue;
            p[n] = {*fds[i], POLLIN, 0};
            // p holds only the streams still open, so which maps its index back to the stream:
            // with only standard error open, p[0] belongs to sinks[1].
            which[n++] = i;
        }
        const int timeout = millisLeft(deadline);
        if (timeout == 0) return;
        const int ready = poll(p, n, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (nfds_t k = 0; k < n; k++) {
            // A hangup also sets revents; the read then returns what is left, and finally 0, which
            // retires the stream.
            if (p[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(p[k].fd, buffer, sizeof buffer);
            if (got <= 0) {
                open[which[k]] = false;
            } else {
                sinks[which[k]]->append(buffer, size_t(got));
            }
        }
    }
}

// Returns the wait status, or -1 if the child outlived kDeadline and had to be killed.
int ChildProcess::stop(int sig) {
    if (mPid <= 0) return -1;
    kill(mPid, sig);
    const int status = waitExit();
    if (status == -1 && mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        reaped();
    }
    return status;
}

int ChildProcess::waitExit() { return waitExit(Clock::now() + kDeadline); }

// Returns the raw wait status, to be taken apart with WIFEXITED and its kin. At the deadline it
// returns -1 and keeps mPid, so the child can still be waited for or stopped.
int ChildProcess::waitExit(Clock::time_point deadline) {
    if (mPid <= 0) return -1;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(mPid, &status, WNOHANG);
        if (r == mPid) {
            reaped();
            return status;
        }
        if (r < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::signal(int sig) {
    if (mPid > 0) kill(mPid, sig);
}

void ChildProcess::closePipes() {
    closeFd(mOut);
    closeFd(mErr);
}

std::string linkTarget(const std::string& link) {
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the count.
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// Compares the link text exactly, so target must be spelled as /proc shows it. A directory that
// cannot be opened is tried again until the deadline.
bool waitForOpenFile(pid_t pid, const std::string& target) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        if (DIR* d = opendir(dir.c_str())) {
            bool found = false;
            while (dirent* e = readdir(d)) found |= linkTarget(dir + "/" + e->d_name) == target;
            closedir(d);
            if (found) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace testcommon
