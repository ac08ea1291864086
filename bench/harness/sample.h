// The small in-process harness shared by the benchmark programs.
//
// A figure is measured as R runs; each run times a batch of K operations
// and yields one sample, the mean cost of one operation in that batch.
// The programs print the raw samples, one figure per line:
//
//   KEY UNIT s1 s2 ... sR
//
// and bench/report.py reduces every figure the same way (median, and the
// spread as the 10th to 90th percentile of the samples), so the C++ and Java
// figures and bench-run-command's are summarised by one helper.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

inline std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs op() batch times per run, runs times, after warmup untimed calls;
// gives the per-operation cost of each run in microseconds.
template <typename Op>
std::vector<double> sampleMicros(int runs, int batch, int warmup, Op op) {
    for (int i = 0; i < warmup; ++i) op();
    std::vector<double> samples;
    samples.reserve(runs);
    for (int r = 0; r < runs; ++r) {
        std::int64_t start = nowNs();
        for (int i = 0; i < batch; ++i) op();
        samples.push_back(double(nowNs() - start) / 1000.0 / batch);
    }
    return samples;
}

inline void printFigure(const std::string& key, const char* unit,
                        const std::vector<double>& samples) {
    std::printf("%s %s", key.c_str(), unit);
    for (double s : samples) std::printf(" %.4f", s);
    std::printf("\n");
    std::fflush(stdout);
}

// The q-quantile (0..1) of values, by nearest rank; reorders values.
template <typename T>
T quantile(std::vector<T>& values, double q) {
    if (values.empty()) return T{};
    std::size_t k = std::size_t(q * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

}  // namespace bench
