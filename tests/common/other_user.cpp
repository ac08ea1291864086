#include "other_user.h"

#include "child_process.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testcommon {

namespace {

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    bool ok = in >= 0 && out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0) ok = write(out, buf, size_t(n)) == n;
    if (in >= 0) close(in);
    if (out >= 0) ok = close(out) == 0 && ok;
    return ok && chmod(to.c_str(), 0755) == 0;
}

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

}  // namespace

bool becomeOtherUser() {
    return setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0;
}

ReachableCopies::ReachableCopies(const std::vector<std::string>& programs) {
    char templ[] = "/tmp/zilodec-bin.XXXXXX";
    if (!mkdtemp(templ)) return;
    mDir = templ;
    if (chmod(mDir.c_str(), 0755) != 0) return;
    const std::string reports = reportFolder();
    if (mkdir(reports.c_str(), 0700) != 0 || chown(reports.c_str(), kOtherUser, kOtherUser) != 0) {
        return;
    }
    mOk = true;
    for (const std::string& p : programs) {
        mOk = copyFile(binPath(p.c_str()), path(p)) && mOk;
    }
}

ReachableCopies::~ReachableCopies() {
    if (!mDir.empty()) nftw(mDir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace testcommon
