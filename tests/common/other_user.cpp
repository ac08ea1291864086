/*
 * Switches user, and sets up programs and a report folder for that user.
 */
#include "other_user.h"

#include "child_process.h"
#include "file_copy.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testcommon {

bool becomeOtherUser() { return becomeUser(kOtherUser); }

bool becomeUser(unsigned user) {
    // setuid goes last, because without root the other two calls would be refused.
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
}

ReachableCopies::ReachableCopies(const std::vector<std::string>& programs, unsigned user) {
    if (mDir.path().empty()) return;
    const std::string reports = reportFolder();
    if (mkdir(reports.c_str(), 0700) != 0 || chown(reports.c_str(), user, user) != 0) {
        return;
    }
    mOk = true;
    for (const std::string& p : programs) {
        // copyFile comes first, so one failure does not skip the remaining copies.
        mOk = copyFile(binPath(p.c_str()), path(p), 0755) && mOk;
    }
}

}  // namespace testcommon
