// A test-only peer of the driver's service manager that the hostile driver
// tests start and kill with SIGKILL in the middle of its work:
//
//   hostile-driver-peer register PREFIX THREADS
//       registers one object of its own under PREFIX.T.N from THREADS
//       threads at once, round and round over 64 names each, so that adds
//       are always in flight; prints "ready" once the first is registered.
//   hostile-driver-peer call NAME CODE THREADS
//       looks NAME up (- is the manager itself), and calls it with CODE
//       from THREADS threads for ever; prints "ready" once a call has been
//       answered. Killed, it dies with its calls under way.
#include "raw_driver.h"

#include "ManagerProtocol.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

constexpr int kNamesPerThread = 64;

std::u16string units(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int registerForEver(RawDriver& driver, const std::string& prefix, int threads) {
    std::atomic<bool> announced{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (unsigned i = 0;; ++i) {
                const std::string name = prefix + "." + std::to_string(t) + "." +
                                         std::to_string(i % kNamesPerThread);
                RawReply reply;
                if (!driver.transact(0, android::manager::kAdd,
                                     nameAndObject(units(name), driver.localObject()), 0, &reply)) {
                    _exit(1);
                }
                if (reply.kind == BR_REPLY && reply.status == 0 && !announced.exchange(true)) {
                    printf("ready\n");
                    fflush(stdout);
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    return 0;
}

int callForEver(RawDriver& driver, const std::string& name, uint32_t code, int threads) {
    const uint32_t handle = name == "-" ? 0 : driver.lookUp(units(name));
    if (handle == 0 && name != "-") {
        fprintf(stderr, "hostile-driver-peer: no service %s\n", name.c_str());
        return 1;
    }
    RawRequest request;
    appendWord(request.data, 7);
    std::atomic<bool> announced{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (;;) {
                RawReply reply;
                if (!driver.transact(handle, code, request, 0, &reply)) _exit(1);
                if (reply.kind == BR_REPLY && !announced.exchange(true)) {
                    printf("ready\n");
                    fflush(stdout);
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string device = binderDevice();
    RawDriver driver(device);
    if (!driver.ok()) {
        fprintf(stderr, "hostile-driver-peer: cannot use %s\n", device.c_str());
        return 1;
    }
    if (argc == 4 && strcmp(argv[1], "register") == 0) return registerForEver(driver, argv[2], atoi(argv[3]));
    if (argc == 5 && strcmp(argv[1], "call") == 0) {
        return callForEver(driver, argv[2], uint32_t(strtoul(argv[3], nullptr, 0)), atoi(argv[4]));
    }
    fprintf(stderr, "usage: hostile-driver-peer register PREFIX THREADS | call NAME CODE THREADS\n");
    return 2;
}
