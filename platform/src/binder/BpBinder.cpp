// BpBinder: transactions to another process over pooled connections.
//
// All proxies of this process to one serving process share its idle
// connections: a transaction takes one (or connects when none is idle, for
// instance while another thread waits on a call that never answers), and
// puts it back once the reply has arrived. A connection that failed is closed.
#include "BpBinder.h"

#include "Wire.h"

#include <binder/Parcel.h>
#include <binder/TextOutput.h>

#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace android {

namespace {

class ConnectionPool {
public:
    int take(const std::string& endpoint) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mIdle.find(endpoint);
            if (it != mIdle.end() && !it->second.empty()) {
                int fd = it->second.back();
                it->second.pop_back();
                return fd;
            }
        }
        return wire::connectUnix(endpoint);
    }

    void give(const std::string& endpoint, int fd) {
        std::lock_guard<std::mutex> lock(mMutex);
        mIdle[endpoint].push_back(fd);
    }

private:
    std::mutex mMutex;
    std::map<std::string, std::vector<int>> mIdle;
};

ConnectionPool& pool() {
    static ConnectionPool* p = new ConnectionPool();  // outlives every proxy
    return *p;
}

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

status_t fail(Parcel* reply, status_t status) {
    if (reply) {
        reply->freeData();
        reply->setError(status);
    }
    return status;
}

}  // namespace

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    flushTextOutput();  // what was printed shows before a call that may never answer
    if (data.dataSize() > wire::kMaxRequest - 12) return fail(reply, FAILED_TRANSACTION);
    std::vector<uint8_t> message;
    message.reserve(12 + data.dataSize());
    appendLe32(message, mHandle);
    appendLe32(message, code);
    appendLe32(message, flags);
    message.insert(message.end(), data.data(), data.data() + data.dataSize());

    int fd = pool().take(mEndpoint);
    if (fd < 0) return fail(reply, DEAD_OBJECT);
    std::vector<uint8_t> answer;
    if (!wire::sendFrame(fd, message.data(), message.size()) ||
        !wire::recvReply(fd, wire::kMaxReply, &answer)) {
        ::close(fd);
        return fail(reply, DEAD_OBJECT);
    }
    if (answer.size() < 4) {
        ::close(fd);
        return fail(reply, FAILED_TRANSACTION);
    }
    pool().give(mEndpoint, fd);

    const status_t status = status_t(uint32_t(answer[0]) | (uint32_t(answer[1]) << 8) |
                                     (uint32_t(answer[2]) << 16) | (uint32_t(answer[3]) << 24));
    if (reply) {
        reply->setData(answer.data() + 4, answer.size() - 4);
        if (status != OK) reply->setError(status);
    }
    return status;
}

}  // namespace android
