// A copy of a file that a test hands to another process.
#pragma once

#include <sys/types.h>

#include <string>

namespace testcommon {

// Copies the file from to to, with mode. The copy appears under its name
// only once it is whole, so a process may read it the moment it is there.
bool copyFile(const std::string& from, const std::string& to, mode_t mode);

}  // namespace testcommon
