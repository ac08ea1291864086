#include "reliability_world.h"

#include "Wire.h"

#include <binder/Parcel.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace reliability {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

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

// Waits for pid to end, up to the deadline; the wait status or -1.
int reap(pid_t pid) {
    const auto end = Clock::now() + kDeadline;
    int status = 0;
    while (Clock::now() < end) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace

bool Daemon::start(const std::vector<std::string>& argv, const std::string& socketPath,
                   long addressSpaceKb) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0) return false;
    mPid = fork();
    if (mPid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (mPid == 0) {
        dup2(out[1], 1);
        setenv("SERVICEMANAGER_SOCKET", socketPath.c_str(), 1);
        if (addressSpaceKb > 0) {
            const rlimit limit{rlim_t(addressSpaceKb) * 1024, rlim_t(addressSpaceKb) * 1024};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    mOut = out[0];
    std::string seen;
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        pollfd p{mOut, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(mOut, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, size_t(n));
        if (seen.find("ready\n") != std::string::npos) return true;
    }
    return false;
}

int Daemon::stop() {
    int status = -1;
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        status = reap(mPid);
        if (status == -1) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
        }
        mPid = -1;
    }
    if (mOut >= 0) ::close(mOut);
    mOut = -1;
    return status;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zilodec-rel.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) mPath = buf.data();
}

TempDir::~TempDir() {
    if (mPath.empty()) return;
    std::string cmd = "rm -rf '" + mPath + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

std::string binPath(const char* program) { return std::string(ZILODEC_BIN_DIR) + "/" + program; }

int openDescriptors(pid_t pid) { return countEntries("/proc/" + std::to_string(pid) + "/fd"); }

int threadCount(pid_t pid) { return countEntries("/proc/" + std::to_string(pid) + "/task"); }

long residentKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    }
    return -1;
}

bool settlesTo(pid_t pid, int descriptors, int threads) {
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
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
    mFd = -1;
}

bool RawConnection::sendBytes(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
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
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset
    }
    return false;
}

std::vector<uint8_t> frame(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    appendInt32(out, int32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void appendInt32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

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

namespace {

bool request(const std::string& socketPath, const std::vector<uint8_t>& body,
             android::Parcel* reply) {
    RawConnection c(socketPath);
    std::vector<uint8_t> answer;
    if (!c.ok() || !android::wire::sendFrame(c.fd(), body.data(), body.size()) ||
        !android::wire::recvFrame(c.fd(), android::wire::kMaxReply, &answer)) {
        return false;
    }
    reply->setData(answer.data(), answer.size());
    return reply->readInt32() == android::OK;
}

std::string narrow(const android::String16& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) out.push_back(char(s.c_str()[i] & 0xFF));
    return out;
}

}  // namespace

bool lookUpEndpoint(const std::string& socketPath, const std::string& name,
                    std::string* endpoint, uint32_t* handle) {
    std::vector<uint8_t> body;
    appendInt32(body, android::wire::kOpCheck);
    appendString16(body, std::u16string(name.begin(), name.end()));
    android::Parcel reply;
    if (!request(socketPath, body, &reply) || reply.readInt32() != 1) return false;
    *endpoint = narrow(reply.readString16());
    *handle = uint32_t(reply.readInt32());
    return reply.errorCheck() == android::OK;
}

std::vector<std::string> listNames(const std::string& socketPath) {
    std::vector<uint8_t> body;
    appendInt32(body, android::wire::kOpList);
    android::Parcel reply;
    std::vector<std::string> names;
    if (!request(socketPath, body, &reply)) return names;
    const int32_t count = reply.readInt32();
    for (int32_t i = 0; i < count && reply.errorCheck() == android::OK; ++i) {
        names.push_back(narrow(reply.readString16()));
    }
    return names;
}

}  // namespace reliability

namespace reliability {

Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath) {
    Outcome outcome;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) < 0) return outcome;
    if (pipe2(err, O_CLOEXEC) < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return outcome;
    }
    const std::string program = binPath("service");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        setenv("SERVICEMANAGER_SOCKET", socketPath.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>("service")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return outcome;
    }
    const auto end = Clock::now() + kDeadline;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && Clock::now() < end) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, size_t(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = reap(pid);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return outcome;
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace reliability
