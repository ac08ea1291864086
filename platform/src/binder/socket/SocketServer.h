// Host-only: serving this process's local binder objects to other processes.
#pragma once

#include <binder/Binder.h>

#include <string>

namespace android {

// Makes binder reachable from other processes (creating this process's
// endpoint on first use) and gives the endpoint and the object's handle.
// Incoming transactions are served once the thread pool runs.
bool publishLocalBinder(const sp<BBinder>& binder, std::string* endpoint, uint32_t* handle);

// Starts serving incoming transactions, once; false when it cannot.
bool startBinderServer();

}  // namespace android
