/*
 * Drives real daemons over their Unix sockets and measures what each exchange leaves behind.
 * Request bodies are built with the append functions, sent by request(), which hands back a parcel
 * already past its status word, and then decoded by lookUpEndpoint() and listNames(). Leaks are
 * judged from entry counts under /proc, and since a server winds down a connection after it
 * replies, both request() and settlesTo() wait for those counts to fall.
 */
#include "reliability_world.h"

#include "Le32.h"
#include "ManagerProtocol.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace reliability {

namespace {

using testcommon::Clock;
using testcommon::kDeadline;

// Gives -1 when the directory cannot be opened, as for a process that is gone, so callers
// comparing counts see a value below every real one.
int countEntries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
    }
    closedir(d);
    return n;
}

}  // namespace

// Sets the soft and hard limits alike. The bytes are worked out before the hook runs: 65536
// kilobytes become 67108864.
std::function<void()> addressSpaceCap(long kilobytes) {
    const rlim_t cap = rlim_t(kilobytes) * 1024;
    return [cap] {
        const rlimit limit{cap, cap};
        if (cap > 0) setrlimit(RLIMIT_AS, &limit);
    };
}

int openDescriptors(pid_t pid) { return countEntries("/proc/" + std::to_string(pid) + "/fd"); }

int threadCount(pid_t pid) { return countEntries("/proc/" + std::to_string(pid) + "/task"); }

const std::vector<std::string> kOneHeap = {
    "GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.tcache_count=0"};

long heapInUse(testcommon::ChildProcess& daemon) {
    // Taken before the signal, so that a report left from an earlier call is not matched.
    const size_t from = daemon.output().size();
    const auto report = [&daemon, from] {
        const size_t at = daemon.output().find("heap ", from);
        // The newline shows that the number has arrived whole; without it a partial read could
        // yield its first digits only.
        return at != std::string::npos && daemon.output().find('\n', at) != std::string::npos;
    };
    daemon.signal(SIGUSR1);
    daemon.readOutput(Clock::now() + kDeadline, report);
    if (!report()) return -1;
    return atol(daemon.output().c_str() + daemon.output().find("heap ", from) + 5);
}

bool settlesTo(pid_t pid, int descriptors, int threads) {
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        // Both counts must be low in the same pass.
        if (openDescriptors(pid) <= descriptors && threadCount(pid) <= threads) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

RawConnection::RawConnection(const std::string& address)
    : mFd(android::wire::connectUnix(address)) {}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
    if (mFd >= 0) ::close(mFd);
    // Makes a second close harmless: the destructor runs after an explicit close too, when the
    // number may already belong to another descriptor.
    mFd = -1;
}

bool RawConnection::sendBytes(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into a false return instead of a SIGPIPE that would end the test.
        ssize_t n = send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool RawConnection::closedByPeer() {
    const auto end = Clock::now() + kDeadline;
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{mFd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at again.
        if (poll(&p, 1, 100) <= 0) continue;
        // Data still arriving is read and dropped, since the end of the stream shows only after
        // it.
        ssize_t n = recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset
    }
    return false;
}

// The length word counts the body alone: a body of 4 bytes gets the prefix 4.
std::vector<uint8_t> frame(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    appendInt32(out, int32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void appendInt32(std::vector<uint8_t>& out, int32_t v) {
    android::appendLe32(out, uint32_t(v));
}

// Any frame within the size limit is answered, whatever it holds, with a single zero status word,
// the value request() takes as success.
bool answerPing(int fd) {
    std::vector<uint8_t> request;
    if (!android::wire::recvFrame(fd, android::wire::kMaxRequest, &request)) return false;
    std::vector<uint8_t> ok;
    appendInt32(ok, 0);
    const std::vector<uint8_t> reply = frame(ok);
    return send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
}

// The length counts UTF-16 units without the terminator. "ab" takes 4 + 4 + 2 = 10 bytes, padded
// to 12. Padding goes by the size of the whole buffer, so out must hold the parcel from an aligned
// start.
void appendString16(std::vector<uint8_t>& out, const std::u16string& s) {
    appendInt32(out, int32_t(s.size()));
    for (char16_t u : s) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
}

// Unlike strings, bytes get no terminator: 5 bytes take 4 + 5 = 9, padded to 12.
void appendBytes(std::vector<uint8_t>& out, const std::string& bytes) {
    appendInt32(out, int32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    while (out.size() % 4) out.push_back(0);
}

namespace {

bool request(const std::string& socketPath, const std::vector<uint8_t>& body,
             android::Parcel* reply) {
    RawConnection c(socketPath);
    std::vector<uint8_t> answer;
    if (!c.ok() || !android::wire::sendFrame(c.fd(), body.data(), body.size()) ||
        !android::wire::recvFrame(c.fd(), android::wire::kMaxReply, &answer)) {
        return false;
    }
    // Waits for the server's end to close and for the thread that served it
    // to end (the server's count of threads falls below the one it had while
    // it answered), so that counts of its descriptors and threads taken next
    // do not find this connection.
    uid_t uid = 0;
    pid_t server = 0;
    // Counted while the connection is still open, so the serving thread is included. 0, when the
    // peer is unknown, skips the wait for threads below.
    const int threads = android::wire::peerUid(c.fd(), &uid, &server) ? threadCount(server) : 0;
    // Closes only the sending half: the server sees the end of requests, while its own close can
    // still be read here.
    shutdown(c.fd(), SHUT_WR);
    const timeval wait{time_t(testcommon::kDeadline.count()), 0};
    // Bounds the drain below, which would otherwise block for as long as the server kept its end
    // open.
    setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    while (recv(c.fd(), &byte, 1, 0) > 0) {
    }
    const auto end = Clock::now() + kDeadline;
    while (threads > 0 && threadCount(server) >= threads && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reply->setData(answer.data(), answer.size());
    // Consumes the status word, so callers read on from the first result.
    return reply->readInt32() == android::OK;
}

// Keeps the low byte of each unit, so only names of single-byte characters survive: U+20AC would
// become 0xAC.
std::string narrow(const android::String16& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) out.push_back(char(s.c_str()[i] & 0xFF));
    return out;
}

}  // namespace

bool lookUpEndpoint(const std::string& socketPath, const std::string& name,
                    std::string* endpoint, uint32_t* handle) {
    std::vector<uint8_t> body;
    appendInt32(body, android::manager::kCheck);
    appendString16(body, std::u16string(name.begin(), name.end()));
    android::Parcel reply;
    // The word after the status tells whether the name was found; the endpoint and the handle
    // follow it in that order.
    if (!request(socketPath, body, &reply) || reply.readInt32() != 1) return false;
    if (!android::wire::readBytes(reply, endpoint)) return false;
    *handle = uint32_t(reply.readInt32());
    // A reply that ends early shows up here, after the last read.
    return reply.errorCheck() == android::OK;
}

// An empty list means either a failed request or a manager without names.
std::vector<std::string> listNames(const std::string& socketPath) {
    std::vector<uint8_t> body;
    appendInt32(body, android::manager::kList);
    android::Parcel reply;
    std::vector<std::string> names;
    if (!request(socketPath, body, &reply)) return names;
    const int32_t count = reply.readInt32();
    // The error check stops a count larger than the reply's contents from running on.
    for (int32_t i = 0; i < count && reply.errorCheck() == android::OK; ++i) {
        names.push_back(narrow(reply.readString16()));
    }
    return names;
}

}  // namespace reliability
