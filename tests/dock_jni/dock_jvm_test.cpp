// libzilodec_jni loaded by a real OpenJDK (with -Xcheck:jni) over a
// simulated dock. The probe prints one line per action; stdout, the log on
// stderr and the requests the drivers saw are compared whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "dock_testbed.h"
#include "jvm_runner.h"

namespace {

using docktest::DockTestbed;
using docktest::FakeDriver;
using docktest::IoctlRequest;
using docktest::JvmRun;
using docktest::runProbe;

const std::string kStandIn = ZILODEC_CLASSES "/stand-in";
const std::string kPlatform = ZILODEC_CLASSES "/platform";
const std::string kProbe = ZILODEC_CLASSES "/probe";
// Order matters little to the tests, but membership does: leaving out kPlatform is how one test
// takes android/os/BatteryManager away from the library.
const std::vector<std::string> kClassPath = {kStandIn, kPlatform, kProbe};

constexpr unsigned long kTouchpadRequest = 0x8004F405;
constexpr unsigned long kWakeUpRequest = 0x8004F406;

// What loading logs when the power supply folder cannot be opened: one line for the folder, then
// one for each of the six paths, in the order they are looked up. The text is compared whole, so a
// changed lookup order shows up here.
const std::string kNoPowerSupplyLog =
    "E/ZilodecDockBatteryHandler: Could not open /sys/class/power_supply\n"
    "E/ZilodecDockBatteryHandler: dockBatteryStatusPath not found\n"
    "E/ZilodecDockBatteryHandler: dockBatteryCapacityPath not found\n"
    "E/ZilodecDockBatteryHandler: dockBatteryPresentPath not found\n"
    "E/ZilodecDockBatteryHandler: padUsbOnlinePath not found\n"
    "E/ZilodecDockBatteryHandler: dockAcOnlinePath not found\n"
    "E/ZilodecDockBatteryHandler: acOnlinePath not found\n";

// Both streams must match exactly, so a line the JVM prints by itself, such as a warning about JNI
// use, fails the test as well. An exit status of -1 means the JVM was killed at the deadline or
// could not be forked.
void expectRun(const JvmRun& run, const std::string& out, const std::string& err) {
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
}

// Loading alone binds the touchpad and update methods. The wake-up pair throws
// UnsatisfiedLinkError until bindController has registered it, and the same calls work afterwards.
TEST(JvmTest, LoadBindsTouchpadAndUpdateAndTheWakeUpMethodsOnlyOnRequest) {
    DockTestbed testbed;
    testbed.addDockSupplies();
    // The drivers answer in the test process although the calls come from the JVM, a child
    // process. Their request lists are read after runProbe has waited for the child, so they are
    // complete by then.
    FakeDriver& touchpad = testbed.attachDriver("/dev/ziloec");
    FakeDriver& controller = testbed.attachDriver("/dev/zilodec");

    JvmRun run = runProbe(kClassPath, {"readWakeUp", "writeWakeUp=1", "touchpad=1", "update",
                                       "bindController", "readWakeUp", "writeWakeUp=0",
                                       "writeWakeUp=1"});

    expectRun(run,
              "loaded\n"
              "readWakeUp: UnsatisfiedLinkError\n"
              "writeWakeUp=1: UnsatisfiedLinkError\n"
              "touchpad=1: true\n"
              "update: status=2 level=87 present=true padUsb=false ac=true dockAc=true\n"
              "bindController: 0\n"
              "readWakeUp: 1\n"
              "writeWakeUp=0: true\n"
              "writeWakeUp=1: true\n",
              "D/ZilodecKeyHandler: Switching touchpad 1\n"
              "D/ZilodecKeyHandler: Touchpad is 1\n"
              "D/ZilodecDockEmbeddedController: ECWakeUp is now off\n"
              "D/ZilodecDockEmbeddedController: ECWakeUp is now on\n");
    EXPECT_EQ(touchpad.requests(), (std::vector<IoctlRequest>{{kTouchpadRequest, 1}}));
    // The writeWakeUp=1 made before binding left no request: the list starts with the 0 sent after
    // it.
    EXPECT_EQ(controller.requests(),
              (std::vector<IoctlRequest>{{kWakeUpRequest, 0}, {kWakeUpRequest, 1}}));
}

// One simulated tree: build fills an empty testbed, update is the probe's line after "update: ",
// and log is the whole stderr, so an empty log means that loading and refreshing were both silent.
struct TreeCase {
    const char* what;
    std::function<void(DockTestbed&)> build;
    std::string update;
    std::string log;
};

TEST(JvmTest, RefreshesTheSixFieldsOnSeveralTrees) {
    const TreeCase cases[] = {
        {"the whole dock, charging", [](DockTestbed& t) { t.addDockSupplies(); },
         "status=2 level=87 present=true padUsb=false ac=true dockAc=true", ""},
        {"undocked, on USB, no mains and no dock AC",
         [](DockTestbed& t) {
             // "Discharging" gets status 1, the unknown value, and a warning. The path errors come
             // before that warning because the paths are looked up at load, ahead of the first
             // refresh. A presence row of zeros reads as not present.
             t.addSupplyWithDevice("dock_battery",
                                   {{"type", "DockBattery\n"},
                                    {"status", "Discharging\n"},
                                    {"capacity", "40\n"}},
                                   {{"ec_dock", "000000000000000\n"}});
             t.addSupply("usb", {{"type", "USB\n"}, {"online", "1\n"}});
         },
         "status=1 level=40 present=false padUsb=true ac=false dockAc=false",
         "E/ZilodecDockBatteryHandler: dockAcOnlinePath not found\n"
         "E/ZilodecDockBatteryHandler: acOnlinePath not found\n"
         "W/ZilodecDockBatteryHandler: Unknown dock battery status 'Discharging'\n"},
        {"full dock battery not charging on dock AC",
         [](DockTestbed& t) {
             // A level of 100 does not change the status: "Not charging" gives 4 whatever the
             // capacity. The presence row differs from the undocked one in its last digit, and
             // that makes present true.
             t.addSupplyWithDevice("dock_battery",
                                   {{"type", "DockBattery\n"},
                                    {"status", "Not charging\n"},
                                    {"capacity", "100\n"}},
                                   {{"ec_dock", "000000000000001\n"}});
             t.addSupply("usb", {{"type", "USB\n"}, {"online", "0\n"}});
             t.addSupply("ac", {{"type", "Mains\n"}, {"online", "0\n"}});
             t.addSupply("dock_ac", {{"type", "DockAC\n"}, {"online", "1\n"}});
         },
         "status=4 level=100 present=true padUsb=false ac=false dockAc=true", ""},
        {"odd texts: an empty status, a negative level, a short presence row, online 2 and 0x",
         [](DockTestbed& t) {
             // An empty status also gives 1, but without the warning an unknown word gets. The
             // negative level passes through unchanged, and a row of ones is not present when it
             // is shorter than the rows of the other trees.
             t.addSupplyWithDevice("dock_battery",
                                   {{"type", "DockBattery\n"}, {"status", "\n"}, {"capacity", "-3\n"}},
                                   {{"ec_dock", "11111111111111\n"}});
             // Any number but 0 can count as online: 2 gives padUsb=true.
             t.addSupply("usb", {{"type", "USB\n"}, {"online", "2\n"}});
             // The blank after "Mains" keeps the type from matching, so no mains path is found and
             // ac stays false although online holds 1.
             t.addSupply("ac", {{"type", "Mains \n"}, {"online", "1\n"}});
             // "0x1" is read as decimal: the digits stop at the x, leaving 0, so dockAc is false.
             // The path itself was found, hence no log line for it.
             t.addSupply("dock_ac", {{"type", "DockAC\n"}, {"online", "0x1\n"}});
         },
         "status=1 level=-3 present=false padUsb=true ac=false dockAc=false",
         "E/ZilodecDockBatteryHandler: acOnlinePath not found\n"},
        {"no power supply at all", [](DockTestbed&) {},
         "status=1 level=0 present=false padUsb=false ac=false dockAc=false", kNoPowerSupplyLog},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each tree gets its own testbed and, through runProbe, its own JVM, because the library
        // keeps the paths it found at load. In a shared process the second tree would be read
        // through the first one's paths.
        DockTestbed testbed;
        c.build(testbed);

        expectRun(runProbe(kClassPath, {"update"}), "loaded\nupdate: " + c.update + "\n", c.log);
    }
}

TEST(JvmTest, FailingDriverIsReportedAndTheResultsFollowIt) {
    DockTestbed testbed;
    // The supply folder exists here, so its opening is not reported, but this battery has none of
    // the attributes an update reads. Loading therefore logs the six missing paths, and ec_wakeup
    // serves readWakeUp alone.
    testbed.addSupplyWithDevice("dock_battery", {{"type", "DockBattery\n"}},
                                {{"ec_wakeup", "0\n"}});
    FakeDriver& touchpad = testbed.attachDriver("/dev/ziloec");
    FakeDriver& controller = testbed.attachDriver("/dev/zilodec");
    touchpad.answer(-1, EIO);
    controller.answer(-1, EIO);

    // The two switches fail differently: touchpad=0 prints false because it returns the state
    // asked for, while writeWakeUp=1 prints false because the driver refused. readWakeUp still
    // gives 0, since it reads the attribute and not the driver.
    JvmRun run = runProbe(kClassPath, {"bindController", "touchpad=0", "writeWakeUp=1", "readWakeUp"});

    expectRun(run,
              "loaded\n"
              "bindController: 0\n"
              "touchpad=0: false\n"
              "writeWakeUp=1: false\n"
              "readWakeUp: 0\n",
              "E/ZilodecDockBatteryHandler: dockBatteryStatusPath not found\n"
              "E/ZilodecDockBatteryHandler: dockBatteryCapacityPath not found\n"
              "E/ZilodecDockBatteryHandler: dockBatteryPresentPath not found\n"
              "E/ZilodecDockBatteryHandler: padUsbOnlinePath not found\n"
              "E/ZilodecDockBatteryHandler: dockAcOnlinePath not found\n"
              "E/ZilodecDockBatteryHandler: acOnlinePath not found\n"
              "D/ZilodecKeyHandler: Switching touchpad 0\n"
              "E/ZilodecKeyHandler: Error calling ioctl, -1\n"
              "D/ZilodecKeyHandler: Touchpad is 0\n"
              "E/ZilodecDockEmbeddedController: Error calling ioctl ECWakeUp, -1\n");
    // Requests are recorded even when the driver answers with an error.
    EXPECT_EQ(touchpad.requests(), (std::vector<IoctlRequest>{{kTouchpadRequest, 0}}));
    EXPECT_EQ(controller.requests(), (std::vector<IoctlRequest>{{kWakeUpRequest, 1}}));
}

TEST(JvmTest, ControlsWithoutTheirDevices) {
    DockTestbed testbed;

    // bindController still reports 0, so registering the methods does not depend on the device
    // being there. Reading returns an int, so its failure arrives in Java as -1, unlike the
    // failures of the two boolean switches.
    JvmRun run = runProbe(kClassPath, {"bindController", "touchpad=1", "writeWakeUp=1", "readWakeUp"});

    // The touchpad switch's 255 reaches Java as a boolean, which the JVM
    // reads as true.
    expectRun(run,
              "loaded\n"
              "bindController: 0\n"
              "touchpad=1: true\n"
              "writeWakeUp=1: false\n"
              "readWakeUp: -1\n",
              kNoPowerSupplyLog +
                  "D/ZilodecKeyHandler: Switching touchpad 1\n"
                  "E/ZilodecKeyHandler: Could  open device /dev/ziloec\n"
                  "E/ZilodecDockEmbeddedController: Could not open '/dev/zilodec'\n"
                  "E/ZilodecDockEmbeddedController: Could not open "
                  "'/sys/class/power_supply/dock_battery/device/ec_wakeup'\n");
}

// A failed FindClass leaves an exception pending; unless the library clears
// it, System.load itself throws.
TEST(JvmTest, MissingBatteryManagerLeavesTheUpdateUnboundAndTheLibraryLoaded) {
    DockTestbed testbed;
    testbed.addDockSupplies();
    testbed.attachDriver("/dev/ziloec");

    // Without kPlatform the class lookup fails. The log then holds no missing path and no refresh
    // result, only the class error, and the touchpad switch works because its binding does not
    // depend on the battery handler's.
    JvmRun run = runProbe({kStandIn, kProbe}, {"update", "touchpad=0"});

    expectRun(run,
              "loaded\n"
              "update: UnsatisfiedLinkError\n"
              "touchpad=0: false\n",
              "E/ZilodecDockBatteryHandler: Can't find android/os/BatteryManager\n"
              "D/ZilodecKeyHandler: Switching touchpad 0\n"
              "D/ZilodecKeyHandler: Touchpad is 0\n");
}

// Several Java threads refresh, each into its own handler, while the main
// thread switches the touchpad, writes and reads the wake-up setting and
// calls the battery handler's registration again, round after round. Every
// refresh reads the dock as the first one did (a registration that scanned
// again would free the paths the refreshes are reading), every control
// answers as asked, and the drivers see every request in order.
TEST(JvmTest, RefreshesOnSeveralThreadsWhileTheControlsAndTheRegistrationRun) {
    DockTestbed testbed;
    // The whole dock is needed for more than the values: its load and refreshes log nothing, so
    // the refreshing threads cannot mix lines into the main thread's log.
    testbed.addDockSupplies();
    FakeDriver& touchpad = testbed.attachDriver("/dev/ziloec");
    FakeDriver& controller = testbed.attachDriver("/dev/zilodec");
    constexpr int kRounds = 200;

    JvmRun run = runProbe(kClassPath, {"busy=4," + std::to_string(kRounds)});

    std::string log;
    std::vector<IoctlRequest> touchpadRequests;
    std::vector<IoctlRequest> controllerRequests;
    // Rebuilds what the main thread should cause: even rounds switch on and odd ones off, touchpad
    // before wake-up. Round 0 sends 1 to both drivers, round 1 sends 0, and 200 rounds give 600
    // log lines and 200 requests per driver.
    for (int round = 0; round < kRounds; ++round) {
        const bool on = round % 2 == 0;
        log += std::string("D/ZilodecKeyHandler: Switching touchpad ") + (on ? "1" : "0") + "\n" +
               "D/ZilodecKeyHandler: Touchpad is " + (on ? "1" : "0") + "\n" +
               "D/ZilodecDockEmbeddedController: ECWakeUp is now " + (on ? "on" : "off") + "\n";
        touchpadRequests.push_back({kTouchpadRequest, on ? 1ul : 0ul});
        controllerRequests.push_back({kWakeUpRequest, on ? 1ul : 0ul});
    }
    // The probe counts deviations itself and prints totals, so the three zeros are the actual
    // check on the threads; the last refresh is printed to show that the common reading is also
    // the right one.
    expectRun(run,
              "loaded\n"
              "busy=4," + std::to_string(kRounds) + ": bound=0 differing refreshes=0 wrong controls=0 "
              "failed registrations=0 refresh: status=2 level=87 present=true padUsb=false ac=true "
              "dockAc=true\n",
              log);
    EXPECT_EQ(touchpad.requests(), touchpadRequests);
    EXPECT_EQ(controller.requests(), controllerRequests);
}

}  // namespace
