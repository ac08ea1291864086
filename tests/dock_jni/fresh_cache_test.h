// A test that starts and ends with the dock power cache as a fresh load sees
// it, over a fake JNI that has the dock classes, and that fails when the
// library made a JNI call with an exception pending.
#pragma once

#include <gtest/gtest.h>

#include "dock_power_cache_reset.h"
#include "fake_jni.h"
#include "log_capture.h"

namespace docktest {

class FreshCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetDockPowerCache();
        jni.addDockClasses();
        takeLogRecords();
    }
    void TearDown() override {
        EXPECT_TRUE(jni.callsWithPendingException.empty())
            << "first: " << jni.callsWithPendingException.front();
        EXPECT_FALSE(jni.exceptionPending);
        resetDockPowerCache();
    }
    FakeJni jni;
};

}  // namespace docktest
