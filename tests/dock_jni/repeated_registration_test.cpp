// The battery handler's registration called again after the load, as the
// exported function may be: the power-supply scan is not repeated, nothing
// an update reads is freed or changed, and the update is bound again.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "dock_testbed.h"
#include "fake_jni.h"
#include "fresh_cache_test.h"
#include "log_capture.h"
#include "zilodec_jni.h"

namespace {

using docktest::DockTestbed;
using docktest::LogRecord;
using docktest::takeLogRecords;
using zilodec::kDockPowerSlotCount;

constexpr char kHandlerClass[] = "com/tidewerk/zilodec/DockBatteryHandler";

// What the cache holds: the path pointers themselves, their texts, the
// field identifiers and the constants.
struct CacheSnapshot {
    std::array<const char*, kDockPowerSlotCount> paths;
    std::array<std::string, kDockPowerSlotCount> pathTexts;
    std::array<jfieldID, kDockPowerSlotCount> fieldIds;
    std::array<jint, zilodec::kBatteryStatusCount> constants;

    bool operator==(const CacheSnapshot& other) const {
        return paths == other.paths && pathTexts == other.pathTexts &&
               fieldIds == other.fieldIds && constants == other.constants;
    }
};

CacheSnapshot snapshot() {
    CacheSnapshot cache;
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        cache.paths[slot] = zilodec::dockPowerPaths[slot];
        cache.pathTexts[slot] =
            zilodec::dockPowerPaths[slot] != nullptr ? zilodec::dockPowerPaths[slot] : "(absent)";
        cache.fieldIds[slot] = zilodec::dockPowerFieldIds[slot];
    }
    for (int status = 0; status < zilodec::kBatteryStatusCount; ++status) {
        cache.constants[status] = zilodec::batteryStatusConstants[status];
    }
    return cache;
}

bool updateBound(const docktest::Registration& registration) {
    return registration.className == kHandlerClass && registration.methods.size() == 1 &&
           registration.methods[0].function ==
               reinterpret_cast<void*>(zilodec::nativeDockBatteryUpdate);
}

class RepeatedRegistrationTest : public docktest::FreshCacheTest {
  protected:
    DockTestbed testbed;
};

TEST_F(RepeatedRegistrationTest, SecondCallKeepsTheFirstScanAndBindsTheUpdateAgain) {
    ASSERT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);
    EXPECT_EQ(takeLogRecords().size(), 7u) << "no directory, six paths not found";
    const CacheSnapshot first = snapshot();

    // Supplies that appear after the load stay unseen.
    testbed.addDockSupplies();
    jni.calls.clear();
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);

    EXPECT_TRUE(snapshot() == first) << "the cache changed";
    EXPECT_TRUE(takeLogRecords().empty()) << "the scan ran again";
    EXPECT_EQ(jni.calls, (std::vector<std::string>{"FindClass " + std::string(kHandlerClass),
                                                   "RegisterNatives " + std::string(kHandlerClass) +
                                                       " 1"}));
    ASSERT_EQ(jni.registrations.size(), 2u);
    EXPECT_TRUE(updateBound(jni.registrations[0]));
    EXPECT_TRUE(updateBound(jni.registrations[1]));
}

// The update was never bound, so nothing reads the Java members yet: a
// later call looks them up again, but does not scan again.
TEST_F(RepeatedRegistrationTest, CallAfterAMissingClassLooksUpTheMembersButDoesNotScanAgain) {
    testbed.addDockSupplies();
    jni.removeClass("android/os/BatteryManager");
    ASSERT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), -1);
    EXPECT_EQ(takeLogRecords(),
              std::vector<LogRecord>{docktest::batteryError("Can't find android/os/BatteryManager")});
    const std::string capacityPath = zilodec::dockPowerPaths[zilodec::kDockBatteryCapacity];
    const char* const capacityCopy = zilodec::dockPowerPaths[zilodec::kDockBatteryCapacity];

    jni.addDockClasses();
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);

    EXPECT_TRUE(takeLogRecords().empty());
    EXPECT_EQ(zilodec::dockPowerPaths[zilodec::kDockBatteryCapacity], capacityCopy);
    EXPECT_EQ(capacityPath, "/sys/class/power_supply/dock_battery/capacity");
    EXPECT_EQ(zilodec::batteryStatusConstants[zilodec::kBatteryStatusCharging], 2);
    ASSERT_EQ(jni.registrations.size(), 1u);
    EXPECT_TRUE(updateBound(jni.registrations[0]));

    // Complete now: a third call only binds.
    const CacheSnapshot complete = snapshot();
    jni.calls.clear();
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);
    EXPECT_TRUE(snapshot() == complete);
    EXPECT_EQ(jni.calls.size(), 2u);
}

TEST_F(RepeatedRegistrationTest, JniOnLoadTwiceScansOnce) {
    testbed.addDockSupplies();
    ASSERT_EQ(JNI_OnLoad(jni.vm(), nullptr), JNI_VERSION_1_4);
    const CacheSnapshot first = snapshot();
    ASSERT_NE(first.paths[zilodec::kAcOnline], nullptr);

    ASSERT_EQ(JNI_OnLoad(jni.vm(), nullptr), JNI_VERSION_1_4);

    EXPECT_TRUE(snapshot() == first);
    EXPECT_TRUE(takeLogRecords().empty());
    EXPECT_EQ(jni.registrations.size(), 4u);
}

// --- Registration while threads refresh -----------------------------------

// A JNIEnv for the refreshing threads: the FakeJni records into shared
// vectors and is the registering thread's alone. Each thread's object is a
// Refreshed, which the update's writes fill by field slot.
struct Refreshed {
    std::array<jint, kDockPowerSlotCount> values{};
    int unknownFields = 0;
};

std::array<jfieldID, kDockPowerSlotCount> gRefreshFieldIds;

void storeField(jobject object, jfieldID id, jint value) {
    auto* refreshed = reinterpret_cast<Refreshed*>(object);
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        if (gRefreshFieldIds[slot] == id) {
            refreshed->values[slot] = value;
            return;
        }
    }
    ++refreshed->unknownFields;
}

void setIntField(JNIEnv*, jobject object, jfieldID id, jint value) {
    storeField(object, id, value);
}

void setBooleanField(JNIEnv*, jobject object, jfieldID id, jboolean value) {
    storeField(object, id, value);
}

// The dock of addDockSupplies(), in slot order: charging (2), 87, attached,
// USB off, mains and dock AC on.
const std::array<jint, kDockPowerSlotCount> kDockFields = {2, 87, 1, 0, 1, 1};

TEST_F(RepeatedRegistrationTest, CallsWhileThreadsRefreshChangeNothingTheyRead) {
    testbed.addDockSupplies();
    ASSERT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);
    ASSERT_EQ(jni.registrations.size(), 1u);
    auto update = reinterpret_cast<void (*)(JNIEnv*, jobject)>(
        jni.registrations[0].methods[0].function);
    const CacheSnapshot first = snapshot();
    for (int slot = 0; slot < kDockPowerSlotCount; ++slot) {
        gRefreshFieldIds[slot] = zilodec::dockPowerFieldIds[slot];
    }
    takeLogRecords();

    JNINativeInterface_ functions{};
    functions.SetIntField = setIntField;
    functions.SetBooleanField = setBooleanField;
    JNIEnv threadEnv{};
    threadEnv.functions = &functions;

    constexpr int kThreads = 4;
    constexpr int kRegistrations = 200;
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::array<int, kThreads> differing{};
    std::array<int, kThreads> unknownFields{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Refreshed refreshed;
            bool firstRefresh = true;
            do {
                refreshed.values.fill(-7);
                update(&threadEnv, reinterpret_cast<jobject>(&refreshed));
                if (refreshed.values != kDockFields) ++differing[t];
                if (firstRefresh) started.fetch_add(1);
                firstRefresh = false;
            } while (!stop.load());
            unknownFields[t] = refreshed.unknownFields;
        });
    }
    // The registrations begin once every thread has refreshed, and the
    // threads stop once they are done, so the two overlap.
    while (started.load() < kThreads) std::this_thread::yield();
    int failed = 0;
    for (int i = 0; i < kRegistrations; ++i) {
        if (zilodec::register_zilodec_DockBatteryHandler(jni.env()) != 0) ++failed;
    }
    stop.store(true);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failed, 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(differing[t], 0) << "thread " << t;
        EXPECT_EQ(unknownFields[t], 0) << "thread " << t;
    }
    EXPECT_TRUE(snapshot() == first) << "the cache changed under the refreshes";
    EXPECT_TRUE(takeLogRecords().empty()) << "a refresh could not open a path";
    EXPECT_EQ(jni.registrations.size(), size_t(kRegistrations) + 1);
}

}  // namespace
