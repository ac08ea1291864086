/*
 * Checks what one battery refresh writes into the Java handler's fields and what it logs, for
 * given contents of the power supply files. A test adds supplies to the testbed, calls load() to
 * register the native method with the fake JNI, and then calls refresh(), which runs that method
 * and returns the recorded writes. Supplies have to be in place before load(), because that is
 * when the library looks for them; their contents can change afterwards. Messages are collected
 * apart from the writes and compared through takeLogRecords().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dock_power_cache_reset.h"
#include "dock_testbed.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "zilodec_jni.h"

namespace {

using docktest::batteryError;
using docktest::DockTestbed;
using docktest::FakeJni;
using docktest::FieldWrite;
using docktest::LogRecord;
using docktest::takeLogRecords;

using UpdateFunction = void (*)(JNIEnv*, jobject);

// The values expected in mDockBatteryStatus. A status text that is empty or not recognised gives
// kUnknown.
constexpr jint kUnknown = 1;
constexpr jint kCharging = 2;
constexpr jint kNotCharging = 4;

// The six writes of one refresh, in the order the update makes them.
std::vector<FieldWrite> writes(jint level, jint status, bool present, bool usb, bool ac,
                               bool dockAc) {
    return {
        {"mDockBatteryLevel", 'I', level},    {"mDockBatteryStatus", 'I', status},
        {"mDockBatteryPresent", 'Z', present}, {"mPadUsbOnline", 'Z', usb},
        {"mAcOnline", 'Z', ac},                {"mDockAcOnline", 'Z', dockAc},
    };
}

// The text is expected without its line feed and cut to 128 bytes.
LogRecord unknownStatus(const std::string& text) {
    return {5, std::string("ZilodecDockBatteryHandler"), "Unknown dock battery status '" + text + "'"};
}

// Loads the library's battery side (discovery, lookups, binding) against a
// testbed and the fake JNI, and refreshes through the bound function.
class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library's cached state outlives a fixture, so it is cleared before and after: no
        // test sees supplies found by another.
        docktest::resetDockPowerCache();
        jni.addDockClasses();
    }
    void TearDown() override {
        // Applies to every test of the fixture: the library must not make a JNI call while an
        // exception is pending.
        EXPECT_TRUE(jni.callsWithPendingException.empty());
        docktest::resetDockPowerCache();
    }
    void load() {
        ASSERT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);
        ASSERT_EQ(jni.registrations.size(), 1u);
        // The registration holds the function untyped, so UpdateFunction has to match the native
        // method's real signature.
        update = reinterpret_cast<UpdateFunction>(jni.registrations[0].methods[0].function);
        // Drops the messages of loading, so that the tests see those of the refreshes alone.
        takeLogRecords();
    }
    std::vector<FieldWrite> refresh() {
        // Leaves just the writes of this refresh in the result.
        jni.writes.clear();
        update(jni.env(), jni.handler());
        return jni.writes;
    }

    DockTestbed testbed;
    FakeJni jni;
    UpdateFunction update = nullptr;
};

struct UpdateCase {
    const char* what;
    // Raw file contents, line feeds included, in the order in which the refresh reads them.
    std::string capacity, status, ecDock, usb, ac, dockAc;
    std::vector<FieldWrite> expected;
    std::vector<LogRecord> log;
};

TEST_F(UpdateTest, WritesTheSixFieldsFromTheAttributeTexts) {
    std::string battery = testbed.addSupplyWithDevice(
        "dock_battery", {{"type", "DockBattery\n"}}, {{"ec_dock", ""}});
    std::string device = battery + "/device";
    std::string usb = testbed.addSupply("usb", {{"type", "USB\n"}, {"online", ""}});
    std::string ac = testbed.addSupply("ac", {{"type", "Mains\n"}, {"online", ""}});
    std::string dockAc = testbed.addSupply("dock_ac", {{"type", "DockAC\n"}, {"online", ""}});
    // The files exist before load() but are empty. One load then serves the whole table, which
    // shows that the contents are read anew at each refresh.
    testbed.setAttribute(battery, "status", "");
    testbed.setAttribute(battery, "capacity", "");
    load();

    const std::string longStatus(200, 'X');
    // The dock counts as present when ec_dock has a 1 at index 14: "000000000000001" does, while
    // "00000000000001" is one character short. An online file counts as on when its first
    // character is there and is neither 0 nor a line feed, so "01" is off while "10", "2" and "x"
    // are on.
    const UpdateCase cases[] = {
        {"docked and charging", "87\n", "Charging\n", "000000000000001\n", "1\n", "0\n", "2\n",
         writes(87, kCharging, true, true, false, true), {}},
        {"not charging, dock flag at index 14 only", "100\n", "Not charging\n",
         "111111111111110111\n", "0\n", "1\n", "0\n",
         writes(100, kNotCharging, false, false, true, false), {}},
        {"empty files give defaults without a message", "", "", "", "", "", "",
         writes(0, kUnknown, false, false, false, false), {}},
        {"only line feeds give defaults", "\n", "\n\n", "\n", "\n", "\n", "\n",
         writes(0, kUnknown, false, false, false, false), {}},
        {"other status letters warn with the whole text", "abc\n", "Discharging\n",
         "00000000000001\n", "01\n", "10\n", "x\n",
         writes(0, kUnknown, false, false, true, true), {unknownStatus("Discharging")}},
        {"small c warns", "-5\n", "charging\n", "0000000000000011\n", "1", "0", "1",
         writes(-5, kUnknown, true, true, false, true), {unknownStatus("charging")}},
        {"Full warns, level above 100 written as it is", " 150 %\n", "Full\n",
         "00000000000000x1\n", "0000000000000000001\n", "1111111111111111110\n", "2\n",
         writes(150, kUnknown, false, false, true, true), {unknownStatus("Full")}},
        {"levels beyond the int range wrap modulo 2^32", "99999999999999999999\n", "Charging\n",
         "000000000000001\n", "1\n", "1\n", "1\n",
         writes(1661992959, kCharging, true, true, true, true), {}},
        {"a level of 2^32 + 87 reads as 87", "4294967383\n", "Charging\n", "000000000000001\n",
         "1\n", "1\n", "1\n", writes(87, kCharging, true, true, true, true), {}},
        {"status longer than 128 bytes shows its first 128", "7\n", longStatus + "\n",
         "000000000000001", "1\n", "1\n", "1\n", writes(7, kUnknown, true, true, true, true),
         {unknownStatus(longStatus.substr(0, 128))}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        testbed.setAttribute(battery, "capacity", c.capacity);
        testbed.setAttribute(battery, "status", c.status);
        testbed.setAttribute(device, "ec_dock", c.ecDock);
        testbed.setAttribute(usb, "online", c.usb);
        testbed.setAttribute(ac, "online", c.ac);
        testbed.setAttribute(dockAc, "online", c.dockAc);

        EXPECT_EQ(refresh(), c.expected);
        // Taking the records also empties the log for the next case.
        EXPECT_EQ(takeLogRecords(), c.log);
    }
}

// A supply that was never found is no error, unlike one whose file has gone since.
TEST_F(UpdateTest, NothingFoundAtLoadGivesDefaultsAndNoMessage) {
    load();
    EXPECT_EQ(refresh(), writes(0, kUnknown, false, false, false, false));
    EXPECT_TRUE(takeLogRecords().empty());
}

TEST_F(UpdateTest, FilesGoneSinceLoadAreReportedAndGiveDefaults) {
    std::vector<std::string> supplies = testbed.addDockSupplies();
    load();
    EXPECT_EQ(refresh(), writes(87, kCharging, true, false, true, true));

    // The library still holds the paths it found at load, so each of the six reads now fails.
    for (const std::string& supply : supplies) testbed.removeSupply(supply);
    EXPECT_EQ(refresh(), writes(0, kUnknown, false, false, false, false));
    const std::string dir = "/sys/class/power_supply/";
    // One message per file, in reading order. The log was not taken after the first refresh, so
    // this also shows that it gave none.
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{
                  batteryError("Could not open '" + dir + "dock_battery/capacity'"),
                  batteryError("Could not open '" + dir + "dock_battery/status'"),
                  batteryError("Could not open '" + dir + "dock_battery/device/ec_dock'"),
                  batteryError("Could not open '" + dir + "usb/online'"),
                  batteryError("Could not open '" + dir + "ac/online'"),
                  batteryError("Could not open '" + dir + "dock_ac/online'"),
              }));
}

}  // namespace
