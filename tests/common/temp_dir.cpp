#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testcommon {

namespace {

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

std::string madeUnder(const std::string& folder) {
    std::string templ = folder + "/zilodec-test.XXXXXX";
    return mkdtemp(templ.data()) != nullptr ? templ : std::string();
}

}  // namespace

// Tests make Unix sockets inside: a socket path has at most 107 bytes, so a
// temporary folder too deep for "<folder>/<short name>" is made under /tmp,
// as is one that $TMPDIR cannot give (a folder that is missing or closed, or
// a relative path, which each test's own working folder would change).
constexpr size_t kMaxBaseLength = 64;

TempDir::TempDir(Reach reach) {
    const char* base = reach == Reach::kThisUser ? getenv("TMPDIR") : nullptr;
    if (base != nullptr && base[0] == '/' && strlen(base) <= kMaxBaseLength) mPath = madeUnder(base);
    if (mPath.empty()) mPath = madeUnder("/tmp");
    if (!mPath.empty() && reach == Reach::kOtherUsers && chmod(mPath.c_str(), 0755) != 0) {
        rmdir(mPath.c_str());
        mPath.clear();
    }
}

TempDir::~TempDir() {
    // Depth first, so each folder is empty by the time it is removed.
    if (!mPath.empty()) nftw(mPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace testcommon
