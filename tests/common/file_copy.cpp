/*
 * Writes the copy to a partial file beside the target and renames it into place last, so the
 * target's name never shows a copy in progress.
 */
#include "file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace testcommon {

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    // Sharing the target's folder keeps the rename within one filesystem.
    const std::string partial = to + ".partial." + std::to_string(getpid());
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0) ok = write(out, buf, size_t(n)) == n;
    if (in >= 0) close(in);
    // close stands first so that it runs even after a failure.
    if (out >= 0) ok = close(out) == 0 && ok;
    // The mode is set outright, whatever the umask took from it at open.
    ok = ok && chmod(partial.c_str(), mode) == 0 && rename(partial.c_str(), to.c_str()) == 0;
    if (!ok) unlink(partial.c_str());
    return ok;
}

}  // namespace testcommon
