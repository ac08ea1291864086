// dock-simulator -- COMMAND...
//
// Puts a simulated dock beneath the fixed kernel paths (run it under
// umockdev-wrapper), runs COMMAND on it, and then lists the requests that
// the dock's two devices received. The wake-up device also switches the
// controller's ec_wakeup attribute, as the real driver would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dock_testbed.h"

namespace {

// The command's environment: this one with umockdev_one_caller ahead of
// umockdev's preload, which is already in ours (see that file). This
// process, which serves the devices, keeps umockdev's alone. Made before
// the fork, as the child of a process with threads may only exec.
std::vector<std::string> commandEnvironment() {
    std::string preload = ZILODEC_UMOCKDEV_ONE_CALLER;
    const char* current = std::getenv("LD_PRELOAD");
    if (current != nullptr && *current != '\0') preload += std::string(":") + current;
    std::vector<std::string> entries = {"LD_PRELOAD=" + preload};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) entries.push_back(*entry);
    }
    return entries;
}

int runCommand(char** argv) {
    std::vector<std::string> entries = commandEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        execvpe(argv[0], argv, envp.data());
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
