// The service manager under load: CLIENTS threads, each with a connection of
// its own (defaultServiceManager() connects afresh on every call), look up
// registered names for DURATION_MS per run, in one of two ways:
//
//   closed  back to back: each client sends its next lookup when the last
//           one is answered. Per run: lookups per second of all clients,
//           and the 50th and 99th percentile of one lookup's latency.
//   open    on a schedule of RATE lookups per second in all, spread evenly
//           over the clients, whatever the answers do. A lookup's latency
//           counts from the time it was due when the client was still
//           waiting for the one before (so a stall is not hidden by the
//           lookups it held back), else from the time it was sent (so the
//           client's own lateness is not the manager's). Per run:
//           the rate reached and the 50th and 99th percentile latency.
//
// usage: bench-manager-load closed PREFIX COUNT CLIENTS RUNS DURATION_MS
//        bench-manager-load open PREFIX COUNT CLIENTS RATE RUNS DURATION_MS KEY
// The COUNT names are PREFIX followed by 0 .. COUNT-1, zero-padded to the
// width of COUNT-1 (as fixture-service --many names them).
#include "../harness/sample.h"

#include <binder/IServiceManager.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <time.h>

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
    std::atomic<std::int64_t> lastAnswerNs{0};  // open: the run lasts until its last answer
};

void raiseTo(std::atomic<std::int64_t>& value, std::int64_t to) {
    std::int64_t seen = value.load();
    while (seen < to && !value.compare_exchange_weak(seen, to)) {
    }
}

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

// When a client sends: back to back, or every intervalNs from its offset.
struct Pace {
    bool open = false;
    std::int64_t intervalNs = 0;
    std::int64_t offsetNs = 0;
};

void sleepUntil(std::int64_t ns) {
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// One client: its own connection, then for each run lookups until the run ends.
void client(int id, const std::vector<String16>& names, int runs, Pace pace, Barrier& barrier,
            Run& run, std::vector<std::uint32_t>& latencies, std::atomic<bool>& failed) {
    prctl(PR_SET_TIMERSLACK, 1UL);  // wake as close to a lookup's time as the system can
    android::sp<android::IServiceManager> sm = android::defaultServiceManager();
    if (sm == nullptr || sm->checkService(names[0]) == nullptr) failed = true;
    std::size_t next = std::size_t(id) * 7919;
    for (int r = 0; r < runs; ++r) {
        barrier.arriveAndWait();  // the conductor has set the run's times
        std::int64_t start = run.startNs, end = run.endNs;
        if (pace.open) {
            // A lookup is ready when it is due, or later when the client
            // itself was late: it woke late from its sleep, or the lookup
            // before was ready only after this one fell due. Everything
            // from then to the answer, waits for earlier answers included,
            // counts against the manager.
            std::int64_t lastReady = 0;
            std::int64_t lastAnswer = 0;
            for (std::int64_t k = 0;; ++k) {
                const std::int64_t due = start + pace.offsetNs + k * pace.intervalNs;
                if (due >= end) break;
                std::int64_t ready;
                if (lastAnswer <= due) {
                    sleepUntil(due);
                    ready = bench::nowNs();
                } else {
                    ready = std::max(due, lastReady);
                }
                lastReady = ready;
                bool found = sm != nullptr && sm->checkService(names[next++ % names.size()]) != nullptr;
                lastAnswer = bench::nowNs();
                if (!found) failed = true;
                latencies.push_back(std::uint32_t(std::min<std::int64_t>(lastAnswer - ready, UINT32_MAX)));
            }
            raiseTo(run.lastAnswerNs, lastAnswer);
        } else {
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
        }
        barrier.arriveAndWait();  // the run is over; the conductor reads latencies
        barrier.arriveAndWait();  // the conductor is done with them
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool open = argc == 9 && std::string(argv[1]) == "open";
    if (!open && !(argc == 7 && std::string(argv[1]) == "closed")) {
        std::fprintf(stderr,
                     "usage: %s closed PREFIX COUNT CLIENTS RUNS DURATION_MS\n"
                     "       %s open PREFIX COUNT CLIENTS RATE RUNS DURATION_MS KEY\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::vector<String16> names = serviceNames(argv[2], std::atoi(argv[3]));
    int clients = std::atoi(argv[4]);
    const double rate = open ? std::atof(argv[5]) : 0;
    int runs = std::atoi(argv[open ? 6 : 5]);
    std::int64_t durationNs = std::int64_t(std::atoi(argv[open ? 7 : 6])) * 1000000;
    if (clients < 1 || runs < 1 || (open && rate <= 0)) return 2;
    Pace pace;
    if (open) {
        pace.open = true;
        pace.intervalNs = std::int64_t(double(clients) * 1e9 / rate);
    }

    Barrier barrier(clients + 1);
    Run run;
    std::atomic<bool> failed{false};
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        Pace mine = pace;
        mine.offsetNs = pace.intervalNs * c / clients;
        threads.emplace_back(client, c, std::cref(names), runs, mine, std::ref(barrier), std::ref(run),
                             std::ref(latencies[std::size_t(c)]), std::ref(failed));
    }
    std::vector<double> rates, p50s, p99s;
    for (int r = 0; r < runs; ++r) {
        run.startNs = bench::nowNs() + 20000000;  // every client has woken by then
        run.endNs = run.startNs + durationNs;
        run.lastAnswerNs = run.endNs.load();
        barrier.arriveAndWait();
        barrier.arriveAndWait();
        std::vector<std::uint32_t> all;
        for (auto& l : latencies) {
            all.insert(all.end(), l.begin(), l.end());
            l.clear();
        }
        barrier.arriveAndWait();
        // A schedule that fell behind stretches the run: the rate is what was served.
        rates.push_back(double(all.size()) / (double(run.lastAnswerNs - run.startNs) / 1e9));
        p50s.push_back(bench::quantile(all, 0.50) / 1000.0);
        p99s.push_back(bench::quantile(all, 0.99) / 1000.0);
    }
    for (auto& t : threads) t.join();
    if (failed) {
        std::fprintf(stderr, "%s: a lookup of a registered name failed\n", argv[0]);
        return 1;
    }
    const std::string prefix = open ? "manager.open." + std::string(argv[8]) : "manager.closed";
    const std::string suffix = open ? "" : ".c" + std::to_string(clients);
    bench::printFigure(prefix + ".rate" + suffix, "per_s", rates);
    bench::printFigure(prefix + ".p50" + suffix, "us", p50s);
    bench::printFigure(prefix + ".p99" + suffix, "us", p99s);
    return 0;
}
