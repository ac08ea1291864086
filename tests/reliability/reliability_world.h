// What the reliability tests need around the real programs: child processes
// killed and reaped on every path, a private service manager socket, raw
// connections that speak (or abuse) the wire protocol, and the descriptor,
// thread and memory counts of another process read from /proc.
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

using testcommon::binPath;
using testcommon::TempDir;

// A child that prints "ready" once it serves; SIGTERM, then SIGKILL, on stop.
class Daemon {
public:
    ~Daemon() { stop(); }
    // Starts argv with SERVICEMANAGER_SOCKET set and waits up to 10 s for
    // "ready". A non-zero addressSpaceKb caps the child's address space, so
    // that it runs out of room for threads early.
    bool start(const std::vector<std::string>& argv, const std::string& socketPath,
               long addressSpaceKb = 0);
    // The wait status, or -1.
    int stop() { return mChild.stop(SIGTERM); }
    pid_t pid() const { return mChild.pid(); }

private:
    testcommon::ChildProcess mChild;
};

// Counts from /proc/<pid>: open descriptors, threads, resident kilobytes.
int openDescriptors(pid_t pid);
int threadCount(pid_t pid);
long residentKilobytes(pid_t pid);
// Polls (up to 10 s) until the process's descriptor and thread counts are
// back at most at the given values; true when they are.
bool settlesTo(pid_t pid, int descriptors, int threads);

// A connection closed when the object goes.
class RawConnection {
public:
    explicit RawConnection(const std::string& address);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return mFd >= 0; }
    int fd() const { return mFd; }
    bool sendBytes(const std::vector<uint8_t>& bytes);
    // True when the peer has closed the connection within 10 s.
    bool closedByPeer();
    void close();

private:
    int mFd = -1;
};

// Frames and parcel bytes, as the wire protocol lays them out.
std::vector<uint8_t> frame(const std::vector<uint8_t>& body);
void appendInt32(std::vector<uint8_t>& out, int32_t v);
void appendString16(std::vector<uint8_t>& out, const std::u16string& s);
void appendBytes(std::vector<uint8_t>& out, const std::string& bytes);

// The endpoint and handle the manager at socketPath gives for name; false if
// it knows no such name.
bool lookUpEndpoint(const std::string& socketPath, const std::string& name,
                    std::string* endpoint, uint32_t* handle);
// The manager's names, through a raw connection.
std::vector<std::string> listNames(const std::string& socketPath);

}  // namespace reliability

namespace reliability {

// The outcome of one run of the tool.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not exit by itself in 10 s
};

// Runs build/bin/service (argv[0] "service") against the manager at
// socketPath; killed if it has not ended within 10 s.
Outcome runTool(const std::vector<std::string>& args, const std::string& socketPath);

}  // namespace reliability
