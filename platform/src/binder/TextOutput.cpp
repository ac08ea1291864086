// aout and aerr: unbuffered streams on descriptors 1 and 2.
//
// Each print is written at once with write(2), looping over partial writes
// and EINTR, so nothing waits in a buffer: output on both streams keeps its
// order in a shared file and a partial line is visible before a call blocks.
#include <binder/TextOutput.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace android {

namespace {

class FdTextOutput final : public TextOutput {
public:
    constexpr explicit FdTextOutput(int fd) : mFd(fd) {}

    status_t print(const char* txt, size_t len) override {
        while (len > 0) {
            ssize_t n = ::write(mFd, txt, len);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            txt += n;
            len -= size_t(n);
        }
        return OK;
    }

private:
    int mFd;
};

// Constant-initialized, so other static initializers may already write.
FdTextOutput gStdout(STDOUT_FILENO);
FdTextOutput gStderr(STDERR_FILENO);

}  // namespace

TextOutput& aout = gStdout;
TextOutput& aerr = gStderr;

TextOutput& operator<<(TextOutput& to, const char* str) {
    if (str) to.print(str, strlen(str));
    return to;
}

TextOutput& operator<<(TextOutput& to, uint32_t value) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "%u", value);
    to.print(buf, size_t(n));
    return to;
}

TextOutput& operator<<(TextOutput& to, int32_t value) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "%d", value);
    to.print(buf, size_t(n));
    return to;
}

}  // namespace android
