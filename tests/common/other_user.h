// Acting as another user (uid and gid 65534) in a test run by root.
#pragma once

#include <string>
#include <vector>

namespace testcommon {

constexpr unsigned kOtherUser = 65534;

// Drops the calling process to the other user; false when that is refused.
bool becomeOtherUser();

// Copies of built programs in a fresh folder of mode 0755 under /tmp, which
// the other user can reach wherever the checkout lies. (The programs load no
// library of the build through their run path, so the binaries suffice.)
// Beside them a folder of the other user's for the sanitizer reports of
// the children that become it. Removed with the object.
class ReachableCopies {
public:
    explicit ReachableCopies(const std::vector<std::string>& programs);
    ~ReachableCopies();
    ReachableCopies(const ReachableCopies&) = delete;
    ReachableCopies& operator=(const ReachableCopies&) = delete;
    bool ok() const { return mOk; }
    std::string path(const std::string& program) const { return mDir + "/" + program; }
    std::string reportFolder() const { return mDir + "/reports"; }

private:
    std::string mDir;
    bool mOk = false;
};

}  // namespace testcommon
