// dock-simulator -- COMMAND...
//
// Puts a simulated dock beneath the fixed kernel paths (run it under
// umockdev-wrapper), runs COMMAND on it, and then lists the requests that
// the dock's two devices received. The wake-up device also switches the
// controller's ec_wakeup attribute, as the real driver would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dock_testbed.h"

namespace {

int runCommand(char** argv) {
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void printRequests(const char* device, const docktest::FakeDriver& driver) {
    for (const docktest::IoctlRequest& r : driver.requests()) {
        std::printf("   %-12s ioctl 0x%08lX, argument %lu\n", device, r.request, r.argument);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: dock-simulator -- COMMAND...\n");
        return 2;
    }
    docktest::DockTestbed dock;
    std::vector<std::string> supplies = dock.addDockSupplies();
    docktest::FakeDriver& touchpad = dock.attachDriver("/dev/ziloec");
    docktest::FakeDriver& controller = dock.attachDriver("/dev/zilodec");
    std::string ecDevice = supplies[0] + "/device";
    controller.onRequest([&dock, ecDevice](const docktest::IoctlRequest& request) {
        dock.setAttribute(ecDevice, "ec_wakeup", request.argument != 0 ? "1\n" : "0\n");
    });

    std::fflush(stdout);
    int status = runCommand(argv + 2);

    std::printf("\n-- requests the simulated dock's driver received\n");
    printRequests("/dev/ziloec", touchpad);
    printRequests("/dev/zilodec", controller);
    return status;
}
