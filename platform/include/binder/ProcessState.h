// Serving incoming transactions to this process's binder objects.
#pragma once

#include <utils/RefBase.h>

namespace android {

class ProcessState : public RefBase {
public:
    static sp<ProcessState> self();
    // Starts serving incoming transactions in the background.
    void startThreadPool();

private:
    ProcessState() = default;
    ~ProcessState() override = default;
};

}  // namespace android
