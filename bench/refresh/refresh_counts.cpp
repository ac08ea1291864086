// The battery refresh of the dock library without a JVM: the library is
// loaded with dlopen and its load entry run against a fake Java VM, so that
// the process holds nothing but the library and this harness. Measures the
// cost of one refresh, and counts the heap allocations and the file opens
// that one refresh makes, through this process's own malloc and open.
//
// The floor, one open+read+close of each of the same six FILEs, is timed in
// the same process, batch by batch in turn with the refresh.
//
// usage: bench-refresh-counts LIBRARY RUNS BATCH FILE...
#include "../harness/sample.h"
#include "counting_hooks.h"
#include "fake_jni.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void readEach(int count, char** paths) {
    char buf[129];
    for (int i = 0; i < count; ++i) {
        int fd = open(paths[i], O_RDONLY);
        if (fd < 0) continue;
        if (read(fd, buf, 128) < 0) buf[0] = 0;
        close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LIBRARY RUNS BATCH FILE...\n", argv[0]);
        return 2;
    }
    int runs = std::atoi(argv[2]);
    int batch = std::atoi(argv[3]);
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "bench-refresh-counts: %s\n", dlerror());
        return 1;
    }
    auto onLoad = reinterpret_cast<jint (*)(JavaVM*, void*)>(dlsym(library, "JNI_OnLoad"));
    bench::FakeJava java = bench::fakeJava();
    if (onLoad == nullptr || onLoad(java.vm, nullptr) < 0 || bench::boundDockBatteryUpdate() == nullptr) {
        std::fprintf(stderr, "bench-refresh-counts: the library did not bind nativeDockBatteryUpdate\n");
        dlclose(library);
        return 1;
    }
    auto update = bench::boundDockBatteryUpdate();
    auto refresh = [&] { update(java.env, java.handler); };

    auto floor = [&] { readEach(argc - 4, argv + 4); };
    std::vector<double> refreshSamples, floorSamples;
    for (int r = 0; r < runs; ++r) {
        std::vector<double> f = bench::sampleMicros(1, batch, r == 0 ? batch : 0, floor);
        std::vector<double> u = bench::sampleMicros(1, batch, r == 0 ? batch : 0, refresh);
        floorSamples.push_back(f[0]);
        refreshSamples.push_back(u[0]);
    }
    bench::printFigure("refresh.native_no_jvm", "us", refreshSamples);
    bench::printFigure("refresh.c_floor_no_jvm", "us", floorSamples);

    bench::startCounting();
    for (int i = 0; i < batch; ++i) refresh();
    bench::HookCounts counts = bench::stopCounting();
    bench::printFigure("refresh.allocations", "count", {double(counts.allocations) / batch});
    bench::printFigure("refresh.opens_no_jvm", "count", {double(counts.opens) / batch});

    char fields[160];
    bench::describeHandlerFields(fields, sizeof fields);
    std::fprintf(stderr, "bench-refresh-counts: after a refresh: %s\n", fields);
    dlclose(library);
    return 0;
}
