// The battery refresh of the dock library without a JVM: the library is
// loaded with dlopen and its load entry run against a fake Java VM, so that
// the process holds nothing but the library and this harness. Measures the
// cost of one refresh, and counts the heap allocations and the file opens
// that one refresh makes, through this process's own malloc and open.
//
// usage: bench-refresh-counts LIBRARY RUNS BATCH
#include "../harness/sample.h"
#include "counting_hooks.h"
#include "fake_jni.h"

#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY RUNS BATCH\n", argv[0]);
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

    std::vector<double> samples = bench::sampleMicros(runs, batch, batch, refresh);
    bench::printFigure("refresh.native_no_jvm", "us", samples);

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
