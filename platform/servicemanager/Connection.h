// Serving one client connection of the service manager.
#pragma once

#include "Registry.h"

namespace servicemanager {

// Answers the client's requests until it closes the connection or sends
// something malformed, then forgets what it registered and closes fd.
void serveClient(int fd, Registry* registry);

}  // namespace servicemanager
