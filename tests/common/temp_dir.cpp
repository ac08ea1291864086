#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace testcommon {

namespace {

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zilodec-test.XXXXXX";
    if (mkdtemp(templ.data())) mPath = templ;
}

TempDir::~TempDir() {
    // Depth first, so each folder is empty by the time it is removed.
    if (!mPath.empty()) nftw(mPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace testcommon
