// The service manager's socket path: the environment, or a per-user default.
//
// /tmp is shared ground: another user may create /tmp/servicemanager-<uid>
// first, and then it can never be ours. The folder beneath the home is in a
// parent nobody else may write. Manager and clients apply the same rule to the
// same file system, so they agree without talking.
#include "SocketPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {

namespace {

const char* nonEmptyEnv(const char* name) {
    const char* v = getenv(name);
    return (v && *v) ? v : nullptr;
}

bool makeFolder(const std::string& dir, std::string* why) {
    if (mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The folder must be ours alone, so nobody else can put a socket there.
bool checkPrivateFolder(const std::string& dir, bool create, std::string* why) {
    if (create && !makeFolder(dir, why)) return false;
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

// A folder in which only this user or root can create or rename entries
// (it may be reached through a link, as a home often is).
bool checkOwnParent(const std::string& dir, std::string* why) {
    struct stat st;
    if (stat(dir.c_str(), &st) < 0) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0) ||
        (st.st_mode & 022) != 0) {
        *why = dir + ": others may write there";
        return false;
    }
    return true;
}

// $HOME, else the home of this user's account.
std::string homeFolder() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    const passwd* pw = getpwuid(getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "";
}

// HOME/.cache/servicemanager-<uid>: .cache must be writable by this user
// (or root) alone, and the folder in it private.
bool fallbackFolder(bool create, const std::string& uid, std::string* dir, std::string* why) {
    const std::string home = homeFolder();
    if (home.empty()) {
        *why = "no home folder for uid " + uid;
        return false;
    }
    const std::string cache = home + "/.cache";
    if (create && !makeFolder(cache, why)) return false;
    if (!checkOwnParent(cache, why)) return false;
    *dir = cache + "/servicemanager-" + uid;
    return checkPrivateFolder(*dir, create, why);
}

}  // namespace

bool serviceManagerSocketPath(bool createFolder, std::string* path, std::string* why,
                              std::string* passedOver) {
    if (passedOver != nullptr) passedOver->clear();
    if (const char* explicitPath = nonEmptyEnv("SERVICEMANAGER_SOCKET")) {
        *path = explicitPath;
        return true;
    }
    if (const char* runtime = nonEmptyEnv("XDG_RUNTIME_DIR")) {
        *path = std::string(runtime) + "/servicemanager.sock";
        return true;
    }
    const std::string uid = std::to_string(getuid());
    const std::string shared = "/tmp/servicemanager-" + uid;
    std::string sharedWhy;
    if (checkPrivateFolder(shared, createFolder, &sharedWhy)) {
        *path = shared + "/socket";
        return true;
    }
    std::string dir;
    std::string fallbackWhy;
    if (!fallbackFolder(createFolder, uid, &dir, &fallbackWhy)) {
        *why = sharedWhy + ", and " + fallbackWhy;
        return false;
    }
    if (passedOver != nullptr) *passedOver = sharedWhy;
    *path = dir + "/socket";
    return true;
}

}  // namespace android
