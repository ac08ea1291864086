// What the driver writes to a read buffer, walked return by return.
#include "DriverSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void put(std::vector<uint8_t>& buffer, uint32_t cmd, size_t payload) {
    const auto* word = reinterpret_cast<const uint8_t*>(&cmd);
    buffer.insert(buffer.end(), word, word + sizeof cmd);
    buffer.insert(buffer.end(), payload, uint8_t(0xab));
}

// A code this process does not know (a newer driver's) is passed over by
// the size its code carries; what follows it is still handled.
TEST(DriverReturns, AnUnknownReturnIsPassedOverByItsSize) {
    const uint32_t unknown = _IOR('r', 0x7e, uint64_t);
    std::vector<uint8_t> buffer;
    put(buffer, BR_NOOP, 0);
    put(buffer, unknown, sizeof(uint64_t));
    put(buffer, BR_TRANSACTION_COMPLETE, 0);
    put(buffer, BR_DEAD_BINDER, sizeof(binder_uintptr_t));
    std::vector<uint32_t> seen;
    const size_t walked = android::kernel::walkReturns(
        buffer.data(), buffer.size(), [&seen](uint32_t cmd, const uint8_t*) { seen.push_back(cmd); });
    EXPECT_EQ(seen, (std::vector<uint32_t>{BR_NOOP, unknown, BR_TRANSACTION_COMPLETE, BR_DEAD_BINDER}));
    EXPECT_EQ(walked, buffer.size());
}

TEST(DriverReturns, AReturnCutShortEndsTheWalk) {
    std::vector<uint8_t> buffer;
    put(buffer, BR_NOOP, 0);
    put(buffer, BR_DEAD_BINDER, sizeof(binder_uintptr_t) - 1);
    std::vector<uint32_t> seen;
    const size_t walked = android::kernel::walkReturns(
        buffer.data(), buffer.size(), [&seen](uint32_t cmd, const uint8_t*) { seen.push_back(cmd); });
    EXPECT_EQ(seen, std::vector<uint32_t>{BR_NOOP});
    EXPECT_EQ(walked, sizeof(uint32_t));
}

}  // namespace
