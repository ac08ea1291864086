// What the reliability tests need around the real programs: child processes
// killed and reaped on every path, a private service manager socket, raw
// connections that speak (or abuse) the wire protocol, and the descriptor,
// thread counts of another process read from /proc, and the heap a daemon
// reports.
#pragma once

#include "daemon.h"
#include "temp_dir.h"
#include "tool_run.h"

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

using testcommon::binPath;
using testcommon::Daemon;
using testcommon::Outcome;
using testcommon::runTool;
using testcommon::TempDir;

// Caps the address space of a child at kilobytes (none for 0), so that it
// runs out of room for threads early; a beforeExec hook for Daemon::start.
std::function<void()> addressSpaceCap(long kilobytes);

// Counts from /proc/<pid>: open descriptors, threads.
int openDescriptors(pid_t pid);
int threadCount(pid_t pid);
// The bytes in use in a daemon's heap, as it prints them on SIGUSR1 (see
// StopSignals.h); -1 when no report comes within the harness's deadline.
long heapInUse(testcommon::ChildProcess& daemon);
// The environment of a daemon whose heap is judged: one arena without
// per-thread caches, so that the bytes in use are those the program holds,
// whichever thread served what, and not freed blocks kept aside for a thread.
extern const std::vector<std::string> kOneHeap;
// Polls (up to the harness's deadline) until the process's descriptor and thread counts are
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
    // True when the peer has closed the connection within the harness's deadline.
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

// A stand-in manager's side of the client's first request: reads the PING on
// the blocking connection fd and answers it; false when none came.
bool answerPing(int fd);

// The endpoint and handle the manager at socketPath gives for name; false if
// it knows no such name.
bool lookUpEndpoint(const std::string& socketPath, const std::string& name,
                    std::string* endpoint, uint32_t* handle);
// The manager's names, through a raw connection.
std::vector<std::string> listNames(const std::string& socketPath);

}  // namespace reliability
