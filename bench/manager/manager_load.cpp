// The service manager under load: CLIENTS threads, each with a connection of
// its own (defaultServiceManager() connects afresh on every call), look up
// registered names back to back for DURATION_MS per run. Per run: the
// lookups per second of all clients together, and the 50th and 99th
// percentile of the single lookup's latency.
//
// usage: bench-manager-load PREFIX COUNT CLIENTS RUNS DURATION_MS
// The COUNT names are PREFIX followed by 0 .. COUNT-1, zero-padded to the
// width of COUNT-1 (as fixture-service --many names them).
#include "../harness/sample.h"

#include <binder/IServiceManager.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using android::String16;

namespace {

// All clients and the conductor meet here between the phases of a run.
class Barrier {
public:
    explicit Barrier(int parties) : mParties(parties) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mMutex);
        int generation = mGeneration;
        if (++mArrived == mParties) {
            mArrived = 0;
            ++mGeneration;
            mChanged.notify_all();
            return;
        }
        mChanged.wait(lock, [&] { return mGeneration != generation; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    const int mParties;
    int mArrived = 0;
    int mGeneration = 0;
};

struct Run {
    std::atomic<std::int64_t> startNs{0};
    std::atomic<std::int64_t> endNs{0};
};

std::vector<String16> serviceNames(const std::string& prefix, int count) {
    int width = int(std::to_string(count > 1 ? count - 1 : 0).size());
    std::vector<String16> names;
    for (int i = 0; i < count; ++i) {
        std::string index = std::to_string(i);
        std::string name = prefix + std::string(std::size_t(width) - index.size(), '0') + index;
        names.emplace_back(name.c_str());
    }
    return names;
}

// One client: its own connection, then for each run lookups until the run ends.
void client(int id, const std::vector<String16>& names, int runs, Barrier& barrier, Run& run,
            std::vector<std::uint32_t>& latencies, std::atomic<bool>& failed) {
    android::sp<android::IServiceManager> sm = android::defaultServiceManager();
    if (sm == nullptr || sm->checkService(names[0]) == nullptr) failed = true;
    std::size_t next = std::size_t(id) * 7919;
    for (int r = 0; r < runs; ++r) {
        barrier.arriveAndWait();  // the conductor has set the run's times
        std::int64_t start = run.startNs, end = run.endNs;
        while (bench::nowNs() < start) {
        }
        for (;;) {
            std::int64_t t0 = bench::nowNs();
            bool found = sm != nullptr && sm->checkService(names[next++ % names.size()]) != nullptr;
            std::int64_t t1 = bench::nowNs();
            if (t1 > end) break;
            if (!found) failed = true;
            latencies.push_back(std::uint32_t(t1 - t0));
        }
        barrier.arriveAndWait();  // the run is over; the conductor reads latencies
        barrier.arriveAndWait();  // the conductor is done with them
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PREFIX COUNT CLIENTS RUNS DURATION_MS\n", argv[0]);
        return 2;
    }
    std::vector<String16> names = serviceNames(argv[1], std::atoi(argv[2]));
    int clients = std::atoi(argv[3]);
    int runs = std::atoi(argv[4]);
    std::int64_t durationNs = std::int64_t(std::atoi(argv[5])) * 1000000;

    Barrier barrier(clients + 1);
    Run run;
    std::atomic<bool> failed{false};
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back(client, c, std::cref(names), runs, std::ref(barrier), std::ref(run),
                             std::ref(latencies[std::size_t(c)]), std::ref(failed));
    }
    std::vector<double> rates, p50s, p99s;
    for (int r = 0; r < runs; ++r) {
        run.startNs = bench::nowNs() + 20000000;  // every client has woken by then
        run.endNs = run.startNs + durationNs;
        barrier.arriveAndWait();
        barrier.arriveAndWait();
        std::vector<std::uint32_t> all;
        for (auto& l : latencies) {
            all.insert(all.end(), l.begin(), l.end());
            l.clear();
        }
        barrier.arriveAndWait();
        rates.push_back(double(all.size()) / (double(durationNs) / 1e9));
        p50s.push_back(bench::quantile(all, 0.50) / 1000.0);
        p99s.push_back(bench::quantile(all, 0.99) / 1000.0);
    }
    for (auto& t : threads) t.join();
    if (failed) {
        std::fprintf(stderr, "%s: a lookup of a registered name failed\n", argv[0]);
        return 1;
    }
    std::string suffix = ".c" + std::to_string(clients);
    bench::printFigure("manager.lookup_rate" + suffix, "per_s", rates);
    bench::printFigure("manager.lookup_p50" + suffix, "us", p50s);
    bench::printFigure("manager.lookup_p99" + suffix, "us", p99s);
    return 0;
}
