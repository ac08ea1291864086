// Intrusive strong reference counting: the object deletes itself when the
// last strong reference goes.
#pragma once

#include <atomic>
#include <cstdint>

#include <utils/StrongPointer.h>

namespace android {

class RefBase {
public:
    void incStrong(const void* /*id*/) const { mStrong.fetch_add(1, std::memory_order_relaxed); }
    void decStrong(const void* /*id*/) const {
        if (mStrong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // The number of strong references now held; tests use it to see that
    // every holder released what it acquired.
    int32_t getStrongCount() const { return mStrong.load(std::memory_order_relaxed); }

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

protected:
    RefBase() = default;
    virtual ~RefBase() = default;

private:
    mutable std::atomic<int32_t> mStrong{0};
};

}  // namespace android
