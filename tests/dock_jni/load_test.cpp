/*
 * Drives the library's load entry point and its registration functions against a fake JNI
 * environment, and checks what gets bound to which class, in what order, and what is logged. Each
 * test starts from an empty path cache, a testbed with the dock's supplies and an emptied log,
 * then compares the fake's recorded calls and registrations with exact lists. The path cache and
 * the captured log belong to the whole process, so the fixture resets them rather than relying on
 * a new object per test.
 */
#include <gtest/gtest.h>

#include <nativehelper/JNIHelp.h>

#include <string>
#include <vector>

#include "dock_power_cache_reset.h"
#include "dock_testbed.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "zilodec_jni.h"

namespace {

using docktest::DockTestbed;
using docktest::FakeJni;
using docktest::LogRecord;
using docktest::takeLogRecords;

constexpr char kKeyHandlerClass[] = "com/tidewerk/zilodec/KeyHandler";
constexpr char kControllerClass[] = "com/tidewerk/zilodec/DockEmbeddedController";
constexpr char kHandlerClass[] = "com/tidewerk/zilodec/DockBatteryHandler";

// Keeps the order of registration, so comparing the result with a list checks order and number as
// well as names.
std::vector<std::string> registeredClasses(const FakeJni& jni) {
    std::vector<std::string> names;
    for (const auto& registration : jni.registrations) names.push_back(registration.className);
    return names;
}

class LoadTest : public ::testing::Test {
  protected:
    // The final takeLogRecords() throws away whatever earlier tests left in the shared list.
    void SetUp() override {
        docktest::resetDockPowerCache();
        jni.addDockClasses();
        testbed.addDockSupplies();
        takeLogRecords();
    }
    // Holds for each test of the fixture, failing registrations included: no JNI call may be made
    // while an exception is pending, and none may be left for the Java caller.
    void TearDown() override {
        EXPECT_TRUE(jni.callsWithPendingException.empty());
        EXPECT_FALSE(jni.exceptionPending);
        docktest::resetDockPowerCache();
    }
    DockTestbed testbed;
    FakeJni jni;
};

TEST_F(LoadTest, GetEnvFailureLogsOneUntaggedLineAndRegistersNothing) {
    // JNI_EVERSION is -3 while the load returns -1, so the test also shows that the GetEnv status
    // is not passed through.
    jni.getEnvResult = JNI_EVERSION;
    EXPECT_EQ(JNI_OnLoad(jni.vm(), nullptr), -1);

    EXPECT_EQ(takeLogRecords(), (std::vector<LogRecord>{{6, std::nullopt, "GetEnv failed!"}}));
    // 65540 is 0x10004, JNI_VERSION_1_4. The single entry proves that nothing else was called on
    // the fake.
    EXPECT_EQ(jni.calls, std::vector<std::string>{"GetEnv 65540 null"});
    // The testbed has a mains supply, so a scan would have filled this slot.
    EXPECT_EQ(zilodec::dockPowerPaths[zilodec::kAcOnline], nullptr) << "discovery ran";
}

TEST_F(LoadTest, RegistersKeyHandlerThenBatteryHandler) {
    EXPECT_EQ(JNI_OnLoad(jni.vm(), nullptr), JNI_VERSION_1_4);

    EXPECT_EQ(jni.calls.front(), "GetEnv 65540 null");
    EXPECT_EQ(registeredClasses(jni), (std::vector<std::string>{kKeyHandlerClass, kHandlerClass}));
    const auto& keyHandler = jni.registrations[0].methods;
    ASSERT_EQ(keyHandler.size(), 1u);
    EXPECT_EQ(keyHandler[0].name, "nativeToggleTouchpad");
    EXPECT_EQ(keyHandler[0].signature, "(Z)Z");
    // The address is compared too, since a right name and signature could still be bound to the
    // wrong function.
    EXPECT_EQ(keyHandler[0].function,
              reinterpret_cast<void*>(zilodec::zilodec_KeyHandler_nativeToggleTouchpad));
    EXPECT_TRUE(takeLogRecords().empty());
}

// A class that cannot be bound does not fail the load; an error returned here would make
// System.loadLibrary throw.
TEST_F(LoadTest, LoadSucceedsWhenBothRegistrationsFail) {
    jni.removeClass(kKeyHandlerClass);
    jni.removeClass(kHandlerClass);
    EXPECT_EQ(JNI_OnLoad(jni.vm(), nullptr), JNI_VERSION_1_4);

    EXPECT_TRUE(jni.registrations.empty());
    // The two lines have different sources: the key handler fails inside the platform helper,
    // while the battery handler fails in its own class lookup, before it reaches the helper.
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{
                  {6, std::string("JNIHelp"),
                   "Native registration unable to find class 'com/tidewerk/zilodec/KeyHandler'"},
                  docktest::batteryError("Can't find com/tidewerk/zilodec/DockBatteryHandler"),
              }));
}

TEST_F(LoadTest, DockEmbeddedControllerIsBoundOnlyOnRequest) {
    JNI_OnLoad(jni.vm(), nullptr);
    EXPECT_EQ(registeredClasses(jni), (std::vector<std::string>{kKeyHandlerClass, kHandlerClass}));

    EXPECT_EQ(zilodec::register_zilodec_DockEmbeddedController(jni.env()), 0);

    // Stops the test here if the entry is missing, because index 2 would then be out of range.
    ASSERT_EQ(jni.registrations.size(), 3u);
    EXPECT_EQ(jni.registrations[2].className, kControllerClass);
    const auto& methods = jni.registrations[2].methods;
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].name, "nativeReadECWakeUp");
    EXPECT_EQ(methods[0].signature, "()I");
    EXPECT_EQ(methods[0].function,
              reinterpret_cast<void*>(zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp));
    EXPECT_EQ(methods[1].name, "nativeWriteECWakeUp");
    EXPECT_EQ(methods[1].signature, "(Z)Z");
    EXPECT_EQ(methods[1].function,
              reinterpret_cast<void*>(zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp));
}

TEST_F(LoadTest, RegistrationFunctionsPassTheStatusBackUnchanged) {
    // JNI_ERR is -1, the same value the helper gives for a missing class, so the caller cannot
    // tell the two failures apart.
    jni.registerNativesResult = JNI_ERR;
    EXPECT_EQ(zilodec::register_zilodec_KeyHandler(jni.env()), -1);
    EXPECT_EQ(zilodec::register_zilodec_DockEmbeddedController(jni.env()), -1);
    jni.registerNativesResult = JNI_OK;
    // RegisterNatives would succeed again by now, so this -1 can only come from the class lookup.
    jni.removeClass(kControllerClass);
    EXPECT_EQ(zilodec::register_zilodec_DockEmbeddedController(jni.env()), -1);
    jni.calls.clear();
    EXPECT_EQ(zilodec::register_zilodec_KeyHandler(jni.env()), 0);
    // Nothing of their own: no lookups beyond the helper's one FindClass.
    EXPECT_EQ(jni.calls, (std::vector<std::string>{"FindClass com/tidewerk/zilodec/KeyHandler",
                                                   "RegisterNatives com/tidewerk/zilodec/KeyHandler 1"}));
    EXPECT_EQ(takeLogRecords().size(), 3u);  // the helper's three failure lines
}

// jniRegisterNativeMethods, the platform helper the registrations go through.
TEST_F(LoadTest, RegisterHelperClearsTheExceptionAndLogsOneLine) {
    // The null function is never called, as both attempts below fail.
    static const JNINativeMethod method = {const_cast<char*>("m"), const_cast<char*>("()V"),
                                           nullptr};
    EXPECT_EQ(jniRegisterNativeMethods(jni.env(), "no/such/Class", &method, 1), -1);
    EXPECT_EQ(jni.calls, (std::vector<std::string>{"FindClass no/such/Class", "ExceptionClear"}));
    EXPECT_EQ(takeLogRecords(), (std::vector<LogRecord>{{6, std::string("JNIHelp"),
                                                         "Native registration unable to find "
                                                         "class 'no/such/Class'"}}));

    jni.calls.clear();
    // This class exists, so the failure moves from the lookup to RegisterNatives, and the
    // exception is cleared there as well.
    jni.registerNativesResult = JNI_ERR;
    EXPECT_EQ(jniRegisterNativeMethods(jni.env(), kKeyHandlerClass, &method, 1), -1);
    EXPECT_EQ(jni.calls, (std::vector<std::string>{"FindClass com/tidewerk/zilodec/KeyHandler",
                                                   "RegisterNatives com/tidewerk/zilodec/KeyHandler 1",
                                                   "ExceptionClear"}));
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{{6, std::string("JNIHelp"),
                                       "RegisterNatives failed for "
                                       "'com/tidewerk/zilodec/KeyHandler'"}}));
}

}  // namespace
