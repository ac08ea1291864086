// The manager on the kernel's binder driver: the context manager, handle 0.
#pragma once

#include "DriverSession.h"
#include "Registry.h"

namespace servicemanager {

// Answers one transaction to handle 0 (see ManagerProtocol.h): an untrusted
// client's data, read with every bound checked.
void answerDriverRequest(Registry* registry, const android::kernel::Incoming& in,
                         android::kernel::Outgoing* out);

// The manager's whole life on the device; the process's exit status.
int runDriverManager();

}  // namespace servicemanager
