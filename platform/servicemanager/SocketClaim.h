// Claiming the manager's socket path, and giving it back at exit.
#pragma once

#include <string>

namespace servicemanager {

// Under a lock file beside the socket (PATH.lock), so that two managers
// started at once cannot both win: refuses when another manager answers at
// path or the path is something other than a socket, removes a stale socket,
// and binds. The listening socket (non-blocking), or -1 after a complaint on
// standard error.
int claimSocket(const std::string& path);
// Removes the socket if it is still the one claimSocket bound (same device
// and inode): a successor's socket at the same path stays.
void releaseSocket();

}  // namespace servicemanager
