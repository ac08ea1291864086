// Host-only: where the service manager listens.
//
// $SERVICEMANAGER_SOCKET when set and not empty; else
// $XDG_RUNTIME_DIR/servicemanager.sock when XDG_RUNTIME_DIR is set and not
// empty; else /tmp/servicemanager-<uid>/socket when that folder is a real
// folder of this user with no group or other access (the manager creates
// it); else, as another user may have created that folder first,
// $HOME/.cache/servicemanager-<uid>/socket (the account's home when HOME is
// unset or empty), where .cache must be a folder that only this user or root
// may write and servicemanager-<uid> a private folder of this user (the
// manager creates both).
#pragma once

#include <string>

namespace android {

// The socket path; false with a reason when neither per-user folder is
// usable (missing and not created, not a folder, or not ours). When the
// path is the one beneath the home, *passedOver (if given) says why the
// folder under /tmp was not taken; else it is left empty.
bool serviceManagerSocketPath(bool createFolder, std::string* path, std::string* why,
                              std::string* passedOver = nullptr);

}  // namespace android
