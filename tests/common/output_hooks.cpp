/*
 * Hooks that change descriptor 1 before exec, which the program then inherits, and a slow reader
 * for the other end.
 */
#include "output_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace testcommon {

// O_NONBLOCK is added to the flags already set, since F_SETFL replaces them.
void stdoutNonBlocking() { fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK); }

void stdoutOnDevFull() {
    const int fd = open("/dev/full", O_WRONLY);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
}

namespace {

void pipeWithoutReader() {
    int p[2];
    if (pipe(p) != 0) return;
    // With no read end left, writes meet SIGPIPE or EPIPE.
    close(p[0]);
    dup2(p[1], STDOUT_FILENO);
}

}  // namespace

void stdoutOnPipeWithoutReader() {
    pipeWithoutReader();
    signal(SIGPIPE, SIG_IGN);  // stays ignored across exec
}

void stdoutOnPipeWithoutReaderSigpipeDefault() {
    pipeWithoutReader();
    signal(SIGPIPE, SIG_DFL);  // whatever the test's own disposition
}

bool readSlowly(const std::string&) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return false;
}

}  // namespace testcommon
