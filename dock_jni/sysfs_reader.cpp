/*
 * Takes an attribute's text with a single read into the caller's buffer, then trims and terminates
 * it in place; only a failed open is logged.
 */
#include "sysfs_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <log/log.h>

#include "log_tags.h"

namespace zilodec {

namespace {

// "5\n\n" with length 3 gives 1; a lone "\n" gives 0.
int lengthWithoutFinalLineFeeds(const char* text, int length) {
    while (length > 0 && text[length - 1] == '\n') --length;
    return length;
}

}  // namespace

int readSysfsText(const char* path, char* buffer, int limit) {
    if (path == nullptr) return -1;

    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kDockBatteryHandlerTag, "Could not open '%s'",
                            path);
        return -1;
    }
    int length = static_cast<int>(read(fd, buffer, static_cast<size_t>(limit)));
    // An empty file also ends here, returning 0 with an empty text.
    if (length <= 0) {
        buffer[0] = '\0';
        close(fd);
        return length;
    }
    length = lengthWithoutFinalLineFeeds(buffer, length);
    buffer[length] = '\0';
    close(fd);
    return length;
}

}  // namespace zilodec
