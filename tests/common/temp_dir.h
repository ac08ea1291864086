// A fresh folder under the temporary folder, removed with its contents;
// under /tmp when $TMPDIR is too long for socket paths inside, or gives none.
#pragma once

#include <string>

namespace testcommon {

// Who must reach what the folder holds.
enum class Reach {
    kThisUser,    // mode 0700 under $TMPDIR
    kOtherUsers,  // mode 0755 under /tmp, which every user can pass through
                  // (a private $TMPDIR would keep them out)
};

class TempDir {
public:
    explicit TempDir(Reach reach = Reach::kThisUser);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Empty when the folder could not be made.
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace testcommon
