// Every program of the platform starts with descriptors 0, 1 and 2 open.
//
// A program started with one of them closed would otherwise hand that number
// to the first socket it opens, and its own text (printf, the tool's streams)
// would go into the connection. This runs before main and before anything
// else of the program opens a file: what is closed is opened on /dev/null.
#include <fcntl.h>
#include <unistd.h>

extern "C" __attribute__((used)) void zilodec_standard_descriptors_open();

__attribute__((constructor(101))) void zilodec_standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        // open gives the lowest free number: every lower one is open by now,
        // so it is fd itself.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) _exit(127);
    }
}
