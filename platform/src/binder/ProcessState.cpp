// ProcessState and IPCThreadState: the device's entry points for serving
// incoming transactions, over this host's binder server (BinderServer.h) or
// the kernel backend when it is selected.
#include <binder/ProcessState.h>

#include "BinderServer.h"
#include "kernel/KernelBackend.h"

#include <unistd.h>

namespace android {

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* s = new sp<ProcessState>(new ProcessState());
    return *s;
}

void ProcessState::startThreadPool() {
    if (kernel::selected()) return kernel::startThreadPool();
    startBinderServer();
}

IPCThreadState* IPCThreadState::self() {
    static IPCThreadState* s = new IPCThreadState();
    return s;
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    if (kernel::selected()) kernel::joinThreadPool();
    // The serving loop runs on a thread of its own; this one waits with it.
    startBinderServer();
    for (;;) pause();
}

}  // namespace android
