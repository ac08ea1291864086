// Host-only: this process's objects as nodes of the driver, and who answers
// what the driver delivers.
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

// The context manager's handlers: transactions to the node of handle 0 (the
// one with cookie 0) and death notices.
using ContextHandler = void (*)(const Incoming& in, Outgoing* out);
using DeathHandler = void (*)(binder_uintptr_t cookie);
void setContextHandlers(ContextHandler onTransaction, DeathHandler onDeath);

// Asks the driver for the death notice of handle 0, the context manager;
// gone is called (on a looper) when it comes. False when there is no session.
bool watchContextManager(void (*gone)());

// Serving the published objects: looper threads of the driver.
void startThreadPool();
void joinThreadPool();  // does not return

}  // namespace kernel
}  // namespace android
