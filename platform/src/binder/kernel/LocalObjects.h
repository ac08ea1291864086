// Host-only: this process's objects as nodes of the driver, served by
// looper threads; published, they answer what the driver delivers.
#pragma once

#include "DriverSession.h"

#include <binder/Binder.h>

namespace android {
namespace kernel {

// Keeps binder for the life of the process and gives the value that names
// it to the driver (as both the node's pointer and its cookie).
binder_uintptr_t publishLocal(const sp<BBinder>& binder);
// The published object of that cookie, or null.
sp<BBinder> findLocal(binder_uintptr_t cookie);

// Asks the driver for the death notice of handle 0, the context manager;
// gone is called (on a looper) when it comes. False when there is no session.
bool watchContextManager(void (*gone)());

// Serving the published objects: looper threads of the driver.
void startThreadPool();
void joinThreadPool();  // does not return

}  // namespace kernel
}  // namespace android
