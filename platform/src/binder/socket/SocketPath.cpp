// The service manager's socket path: the environment, or a per-user default.
#include "SocketPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace android {

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* v = getenv(name);
    return (v && *v) ? v : nullptr;
}

// The folder must be ours alone, so nobody else can put a socket there.
bool checkPrivateFolder(const std::string& dir, bool create, std::string* why) {
    if (create && mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) < 0) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        *why = dir + ": not a private folder of this user";
        return false;
    }
    return true;
}

}  // namespace

bool serviceManagerSocketPath(bool createFolder, std::string* path, std::string* why) {
    if (const char* explicitPath = nonEmptyEnv("SERVICEMANAGER_SOCKET")) {
        *path = explicitPath;
        return true;
    }
    if (const char* runtime = nonEmptyEnv("XDG_RUNTIME_DIR")) {
        *path = std::string(runtime) + "/servicemanager.sock";
        return true;
    }
    const std::string dir = "/tmp/servicemanager-" + std::to_string(getuid());
    if (!checkPrivateFolder(dir, createFolder, why)) return false;
    *path = dir + "/socket";
    return true;
}

}  // namespace android
