// Host-only: the threads that answer the serving loop's requests.
//
// A job handed over gets a thread at once: an idle one that no earlier job
// has claimed, else a new one; when neither can be had it is given back, so
// no job ever waits behind one whose handler does not return. A thread with
// nothing to do for 2 s ends. A worker sends its reply at once, as far as
// the socket takes it without waiting, and hands the job back to the loop
// (through a list and an eventfd), which sends the rest. A job carries
// copies of all its handler needs, so the loop may end the job's connection
// while it runs.
#pragma once

#include "FrameServer.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace android {

// A connection's descriptor as a worker sees it: -1 once the loop has closed
// it. The mutex keeps the loop from closing it while a worker sends on it.
struct Line {
    explicit Line(int f) : fd(f) {}
    std::mutex mutex;
    int fd;
};

// One connection's request and its reply frame (the length, then the body).
struct Job {
    Job(FramePeer p, std::shared_ptr<Line> l) : peer(p), line(std::move(l)) {}
    const FramePeer peer;
    const std::shared_ptr<Line> line;
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
    size_t sent = 0;        // of the reply
    bool answered = false;  // false: end the connection without a reply
    Job* next = nullptr;    // in a queue: handing a job over allocates nothing
};

class Workers {
public:
    explicit Workers(AnswerHandler answer) : mAnswer(std::move(answer)) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    // The eventfd that turns readable when answers are waiting; -1 when it
    // cannot be had.
    int setUp();
    // Takes the job, or gives it back when no thread can run it now.
    std::unique_ptr<Job> submit(std::unique_ptr<Job> job);
    // Hands each answered job to took, oldest first.
    template <typename Took>
    void takeAnswered(Took&& took) {
        Job* job = takeAll();
        while (job != nullptr) {
            std::unique_ptr<Job> owned(job);
            job = job->next;
            took(std::move(owned));
        }
    }

private:
    struct Queue {
        Job* head = nullptr;
        Job* tail = nullptr;
        size_t size = 0;
        void push(Job* job);
        Job* pop();
    };

    Job* takeAll();
    void work();

    const AnswerHandler mAnswer;
    int mWake = -1;
    std::mutex mMutex;  // guards everything below
    std::condition_variable mWork;
    Queue mJobs;
    Queue mAnswered;
    size_t mIdle = 0;  // threads not running a job
};

}  // namespace android
