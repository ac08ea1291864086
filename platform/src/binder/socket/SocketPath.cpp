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

// What a folder on the way to the socket must be, so that nobody else can
// put a socket there.
struct FolderRule {
    bool followLink;  // a home is often reached through one
    bool rootMayOwn;
    mode_t forbidden;  // mode bits it must not have
    const char* otherwise;
};
constexpr FolderRule kPrivate = {false, false, 077, "not a private folder of this user"};
constexpr FolderRule kOwnParent = {true, true, 022, "others may write there"};

bool checkFolder(const std::string& dir, const FolderRule& rule, bool create, std::string* why) {
    struct stat st;
    if ((create && mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST) ||
        (rule.followLink ? stat(dir.c_str(), &st) : lstat(dir.c_str(), &st)) < 0) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || (st.st_uid != getuid() && !(rule.rootMayOwn && st.st_uid == 0)) ||
        (st.st_mode & rule.forbidden) != 0) {
        *why = dir + ": " + rule.otherwise;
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
    if (!checkFolder(cache, kOwnParent, create, why)) return false;
    *dir = cache + "/servicemanager-" + uid;
    return checkFolder(*dir, kPrivate, create, why);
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
    if (checkFolder(shared, kPrivate, createFolder, &sharedWhy)) {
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
