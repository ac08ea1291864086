// listServices() of the service manager, in process: one request on a
// persistent connection that brings back every registered name.
//
// usage: bench-manager-list RUNS EXPECTED_COUNT
#include "../harness/sample.h"

#include <binder/IServiceManager.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RUNS EXPECTED_COUNT\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[1]);
    std::size_t expected = std::size_t(std::atol(argv[2]));
    android::sp<android::IServiceManager> sm = android::defaultServiceManager();
    if (sm == nullptr) {
        std::fprintf(stderr, "%s: no service manager\n", argv[0]);
        return 1;
    }
    bool complete = true;
    auto list = [&] { complete = sm->listServices().size() >= expected && complete; };
    std::vector<double> samples = bench::sampleMicros(runs, 1, 3, list);
    if (!complete) {
        std::fprintf(stderr, "%s: fewer than %zu names listed\n", argv[0], expected);
        return 1;
    }
    bench::printFigure("manager.list_services." + std::string(argv[2]), "us", samples);
    return 0;
}
