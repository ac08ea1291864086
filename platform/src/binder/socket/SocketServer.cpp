// Serving this process's binder objects over its own endpoint.
//
// The process listens on one abstract Unix socket of its own, named
// "zilodec-binder.<pid>.<random>", a thread per connection (FrameServer.h): only
// peers of this process's own user and root are served, and a handler that
// never returns holds up only the client that called it. A connection that
// sends a frame over the limit, a truncated frame or a body too short to
// hold its header is closed; nothing else is affected.
#include "SocketServer.h"

#include "FrameServer.h"
#include "Wire.h"

#include "Le32.h"
#include "Streams.h"

#include <binder/Parcel.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace android {

namespace {

class BinderServer {
public:
    bool publish(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!listenLocked()) return false;
        *endpoint = mEndpoint;
        auto found = mHandles.emplace(binder.get(), uint32_t(mObjects.size()));
        if (found.second) mObjects.push_back(binder);
        *handle = found.first->second;
        return true;
    }

    bool start() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mServing) return true;
        if (!listenLocked()) return false;
        FrameHandlers handlers;
        handlers.answer = [this](const FramePeer&, const uint8_t* request, size_t len,
                                 FrameReply* reply) {
            return answer(request, len, &reply->bytes);
        };
        // Clients keep a connection idle between calls: shed when room runs out.
        mServing = startFrameServer(mListenFd, std::move(handlers), true);
        return mServing;
    }

private:
    bool listenLocked() {
        if (mListenFd >= 0) return true;
        std::random_device rd;
        char name[80];
        snprintf(name, sizeof name, "zilodec-binder.%d.%08x%08x", int(getpid()), rd(), rd());
        mEndpoint = std::string(1, '\0') + name;
        mListenFd = wire::listenUnix(mEndpoint, wire::kListenBacklog);
        if (mListenFd < 0) {
            streams::complain("cannot listen: %s", strerror(errno));
            return false;
        }
        return true;
    }

    sp<BBinder> object(uint32_t handle) {
        std::lock_guard<std::mutex> lock(mMutex);
        return handle < mObjects.size() ? mObjects[handle] : sp<BBinder>();
    }

    bool answer(const uint8_t* request, size_t len, std::vector<uint8_t>* out) {
        if (len < wire::kTransactionHeader) return false;
        const uint32_t handle = loadLe32(request);
        const uint32_t code = loadLe32(request + 4);
        const uint32_t flags = loadLe32(request + 8);
        Parcel data;
        data.setData(request + wire::kTransactionHeader, len - wire::kTransactionHeader);
        Parcel reply;
        status_t status = DEAD_OBJECT;  // no such object here
        if (sp<BBinder> binder = object(handle)) {
            status = binder->transact(code, data, &reply, flags);
        }
        if (reply.dataSize() > wire::kMaxReply - 4) {
            appendLe32(*out, uint32_t(FAILED_TRANSACTION));
            return true;
        }
        out->reserve(4 + reply.dataSize());
        appendLe32(*out, uint32_t(status));
        out->insert(out->end(), reply.data(), reply.data() + reply.dataSize());
        return true;
    }

    std::mutex mMutex;
    int mListenFd = -1;
    bool mServing = false;
    std::string mEndpoint;
    std::vector<sp<BBinder>> mObjects;  // published objects live as long as the process
    std::unordered_map<const BBinder*, uint32_t> mHandles;  // each object's index in mObjects
};

BinderServer& server() {
    static BinderServer* s = new BinderServer();  // serving threads outlive static destruction
    return *s;
}

}  // namespace

bool publishLocalBinder(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle) {
    return server().publish(binder, endpoint, handle);
}

bool startBinderServer() { return server().start(); }

}  // namespace android
