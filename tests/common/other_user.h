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
// Removed with the object.
class ReachableCopies {
public:
    explicit ReachableCopies(const std::vector<std::string>& programs);
    ~ReachableCopies();
    ReachableCopies(const ReachableCopies&) = delete;
    ReachableCopies& operator=(const ReachableCopies&) = delete;
    bool ok() const { return mOk; }
    std::string path(const std::string& program) const { return mDir + "/" + program; }

private:
    std::string mDir;
    std::vector<std::string> mFiles;
    bool mOk = false;
};

}  // namespace testcommon
