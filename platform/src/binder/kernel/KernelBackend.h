// Host-only: the backend over the kernel's binder driver, chosen at run time.
//
// With BINDER_DEVICE set to a binder device node (for instance /dev/binder),
// every process of the stand-in talks through that device instead of Unix
// sockets: the service manager is the driver's context manager (handle 0),
// services are driver nodes, and the driver carries every transaction.
#pragma once

#include <binder/IServiceManager.h>

namespace android {
namespace kernel {

// True when BINDER_DEVICE names a device (set and not empty).
bool selected();

// The context manager's client, or null when the device cannot be used or
// no context manager answers.
sp<IServiceManager> serviceManager();

// Serving this process's published objects: looper threads of the driver.
void startThreadPool();
[[noreturn]] void joinThreadPool();

// servicemanager's whole life on the device; the process's exit status.
int serviceManagerMain();

}  // namespace kernel
}  // namespace android
