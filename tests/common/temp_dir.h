// A fresh folder (mode 0700) under the temporary folder, removed with its
// contents; under /tmp when $TMPDIR is too long for socket paths inside.
#pragma once

#include <string>

namespace testcommon {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Empty when the folder could not be made.
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace testcommon
