// Acting as another user (uid and gid 65534) in a test run by root.
#pragma once

#include "temp_dir.h"

#include <string>
#include <vector>

namespace testcommon {

constexpr unsigned kOtherUser = 65534;

// Drops the calling process to the other user; false when that is refused.
bool becomeOtherUser();
// Drops it to uid and gid `user`, which need no account; false when refused.
bool becomeUser(unsigned user);

// Copies of built programs in a fresh folder that the other user can reach
// wherever the checkout lies (TempDir's kOtherUsers). (The programs load no
// library of the build through their run path, so the binaries suffice.)
// Beside them a folder of the other user's for the sanitizer reports of
// the children that become it (or `user`). Removed with the object.
class ReachableCopies {
public:
    explicit ReachableCopies(const std::vector<std::string>& programs, unsigned user = kOtherUser);
    bool ok() const { return mOk; }
    std::string path(const std::string& program) const { return mDir.path() + "/" + program; }
    std::string reportFolder() const { return mDir.path() + "/reports"; }

private:
    TempDir mDir{Reach::kOtherUsers};
    bool mOk = false;
};

}  // namespace testcommon
