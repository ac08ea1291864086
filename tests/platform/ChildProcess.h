// A child program for end-to-end tests: started with its standard output on
// a pipe, killed and reaped when the object goes.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // beforeExec runs in the child between fork and exec (e.g. to drop privileges).
    explicit ChildProcess(std::vector<std::string> argv,
                          std::function<void()> beforeExec = nullptr);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until a line equal to line appears, for at most 10 s.
    bool waitForLine(const std::string& line);
    // Sends sig and waits (at most 10 s) for the exit; the wait status, or -1.
    int stop(int sig);
    // Waits (at most 10 s) for the child to end on its own; the wait status, or -1.
    int waitExit();
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = -1;
    int mOut = -1;
    std::string mBuffered;
};

// A fresh folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

std::string binPath(const char* program);
