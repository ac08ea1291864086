// The message both socket floors pass: one fixed-size request, answered by
// the peer with the same bytes.
#pragma once

#include <cstddef>
#include <unistd.h>

namespace bench {

constexpr std::size_t kMessageBytes = 64;  // about one lookup request

// Sends or receives one whole message; false when the peer is gone.
inline bool transferMessage(int fd, char* buf, bool send) {
    std::size_t done = 0;
    while (done < kMessageBytes) {
        ssize_t n = send ? write(fd, buf + done, kMessageBytes - done)
                         : read(fd, buf + done, kMessageBytes - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Answers every message with itself until the peer closes.
inline void echoUntilClosed(int fd) {
    char buf[kMessageBytes];
    while (transferMessage(fd, buf, false) && transferMessage(fd, buf, true)) {
    }
}

}  // namespace bench
