// ProcessState and IPCThreadState: the device's entry points for serving
// incoming transactions, over the process's transport.
#include <binder/ProcessState.h>

#include "Transport.h"

namespace android {

sp<ProcessState> ProcessState::self() {
    static sp<ProcessState>* s = new sp<ProcessState>(new ProcessState());
    return *s;
}

void ProcessState::startThreadPool() { transport::current().startThreadPool(); }

IPCThreadState* IPCThreadState::self() {
    static IPCThreadState* s = new IPCThreadState();
    return s;
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) { transport::current().joinThreadPool(); }

}  // namespace android
