// The worker threads of the serving loop.
#include "Workers.h"

#include "Le32.h"
#include "Wire.h"

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace android {

namespace {

// What the socket takes of the reply without waiting; a full or broken one is
// the loop's to find out.
void sendAtOnce(Job* job) {
    std::lock_guard<std::mutex> lock(job->line->mutex);
    while (job->line->fd >= 0 && job->sent < job->reply.size()) {
        const ssize_t n = send(job->line->fd, job->reply.data() + job->sent,
                               job->reply.size() - job->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        job->sent += size_t(n);
    }
}

}  // namespace

void Workers::Queue::push(Job* job) {
    job->next = nullptr;
    (tail ? tail->next : head) = job;
    tail = job;
    ++size;
}

Job* Workers::Queue::pop() {
    Job* job = head;
    head = job->next;
    if (head == nullptr) tail = nullptr;
    --size;
    return job;
}

Workers::~Workers() {
    if (mWake >= 0) close(mWake);
}

int Workers::setUp() {
    mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return mWake;
}

std::unique_ptr<Job> Workers::submit(std::unique_ptr<Job> job) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mIdle <= mJobs.size) {
        try {
            std::thread(&Workers::work, this).detach();
        } catch (...) {
            return job;  // no thread to be had (std::system_error, std::bad_alloc)
        }
        ++mIdle;  // the new thread's, so that the next job gets a thread too
    }
    mJobs.push(job.release());
    mWork.notify_one();
    return nullptr;
}

Job* Workers::takeAll() {
    uint64_t count;
    if (read(mWake, &count, sizeof count) < 0) {
        // Nothing pending; the list is what counts.
    }
    std::lock_guard<std::mutex> lock(mMutex);
    Job* all = mAnswered.head;
    mAnswered = Queue{};
    return all;
}

void Workers::work() {
    std::unique_lock<std::mutex> lock(mMutex);
    const auto hasJob = [this] { return mJobs.head != nullptr; };
    while (mWork.wait_for(lock, std::chrono::seconds(2), hasJob)) {
        --mIdle;
        std::unique_ptr<Job> job(mJobs.pop());
        lock.unlock();
        try {
            const std::vector<uint8_t> request = std::move(job->request);  // freed once answered
            std::vector<uint8_t>& reply = job->reply;
            job->answered = mAnswer(job->peer, request.data(), request.size(), &reply) &&
                            reply.size() <= UINT32_MAX;
            if (job->answered) {
                uint8_t header[wire::kHeaderSize];
                storeLe32(header, uint32_t(reply.size()));
                reply.insert(reply.begin(), header, header + sizeof header);
                job->sent = 0;
                sendAtOnce(job.get());
            }
        } catch (...) {
            job->answered = false;
        }
        lock.lock();
        // Idle again before the loop has the job back: whatever the loop
        // hands over after that finds this thread free.
        ++mIdle;
        mAnswered.push(job.release());
        const uint64_t one = 1;
        if (write(mWake, &one, sizeof one) < 0) {
            // The counter is already non-zero: the loop wakes anyway.
        }
    }
    --mIdle;
}

}  // namespace android
