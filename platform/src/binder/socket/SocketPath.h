// Host-only: where the service manager listens.
//
// $SERVICEMANAGER_SOCKET when set and not empty; else
// $XDG_RUNTIME_DIR/servicemanager.sock when XDG_RUNTIME_DIR is set and not
// empty; else /tmp/servicemanager-<uid>/socket, in a folder of mode 0700
// that must be a real folder owned by this user (the manager creates it).
#pragma once

#include <string>

namespace android {

// The socket path; false with a reason when the per-user folder is missing
// (and not created), not a folder, or not ours.
bool serviceManagerSocketPath(bool createFolder, std::string* path, std::string* why);

}  // namespace android
