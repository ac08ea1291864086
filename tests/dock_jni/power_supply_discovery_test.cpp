/*
 * Builds a fake power-supply directory for each test, runs the battery handler's registration
 * against it, and compares what it leaves behind: the cached sysfs paths, the log, and the JNI
 * calls recorded by the fake environment. The discovery tests vary the supplies and check which
 * supply fills which path slot; the binding tests start from a full dock and vary which Java
 * classes, fields or results are there. The path cache is process-wide state, so it must be reset
 * and the supplies laid out before a registration is called. Where two supplies compete, the
 * expected winner comes from the directory's real reading order, not from names.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "dock_power_cache_reset.h"
#include "dock_testbed.h"
#include "fake_jni.h"
#include "fresh_cache_test.h"
#include "log_capture.h"
#include "zilodec_jni.h"

namespace {

using docktest::Attributes;
using docktest::batteryError;
using docktest::DockTestbed;
using docktest::FakeJni;
using docktest::LogRecord;
using docktest::takeLogRecords;
using zilodec::dockPowerPaths;

// Expected paths start here, without the testbed's root, because the cache holds paths as the
// device would name them. Only code that touches the files itself, such as addPlainEntry(), puts
// the root in front.
constexpr char kDir[] = "/sys/class/power_supply";
constexpr char kHandlerClass[] = "com/tidewerk/zilodec/DockBatteryHandler";

// What an entry of the power-supply directory is: a umockdev device (a
// link into its devices, as in sysfs), a plain folder, a plain file, or a
// link that leads nowhere.
enum class Entry { kDevice, kFolder, kFile, kDanglingLink };

// One entry to create. Attribute texts are file contents to the byte, so the line feed that sysfs
// adds must be written out. withDevice and deviceAttributes count only for kDevice; the other
// kinds ignore them.
struct Supply {
    std::string name;
    Attributes attributes;
    bool withDevice = false;
    Attributes deviceAttributes = {};
    Entry entry = Entry::kDevice;
};

// A complete dock battery. Its presence attribute lies in the device folder below the supply,
// which is why it needs withDevice, while status and capacity lie in the supply itself.
Supply dockBattery(const std::string& name = "dock_battery") {
    return {name,
            {{"type", "DockBattery\n"}, {"status", "Charging\n"}, {"capacity", "87\n"}},
            true,
            {{"ec_dock", "000000000000001\n"}}};
}

// The type is passed with its line ending, so that a case can leave it out or spoil it.
Supply online(const std::string& name, const std::string& type) {
    return {name, {{"type", type}, {"online", "1\n"}}};
}

// Which supply fills each slot, by entry name ("" for none).
using Slots = std::array<std::string, zilodec::kDockPowerSlotCount>;

// Indexed by slot: three dock battery attributes, then pad USB, mains and dock AC. The last three
// share a suffix, so only the supply name tells their paths apart.
const char* const kSlotSuffix[zilodec::kDockPowerSlotCount] = {
    "/status", "/capacity", "/device/ec_dock", "/online", "/online", "/online",
};

// Slot 2 with "dock_battery" gives /sys/class/power_supply/dock_battery/device/ec_dock.
std::string slotPath(int slot, const std::string& supply) {
    return std::string(kDir) + "/" + supply + kSlotSuffix[slot];
}

// A slot with no path holds null, from which no std::string may be built, so it gets a text that
// no real path equals.
std::string slotText(int slot) {
    return dockPowerPaths[slot] != nullptr ? dockPowerPaths[slot] : "(absent)";
}

// Keeps the order of the texts, since the tests compare whole logs and a message out of place must
// fail.
std::vector<LogRecord> errors(const std::vector<std::string>& texts) {
    std::vector<LogRecord> records;
    for (const std::string& text : texts) records.push_back(batteryError(text));
    return records;
}

// In the order the messages are logged, which is not slot order at the end: index 4 here is dock
// AC and index 5 mains, while slot 4 is mains and slot 5 dock AC. A case that finds only mains
// therefore fills slot 4 and leaves out message 5.
const std::vector<std::string> kAllNotFound = {
    "dockBatteryStatusPath not found", "dockBatteryCapacityPath not found",
    "dockBatteryPresentPath not found", "padUsbOnlinePath not found",
    "dockAcOnlinePath not found",      "acOnlinePath not found",
};

// An entry that is no umockdev device, made in the testbed's own folder.
void addPlainEntry(DockTestbed& testbed, const Supply& supply) {
    // The results of mkdir are ignored because an earlier entry may have made these folders
    // already. Only the two levels below sys are made, so root()/sys must exist. A failed ASSERT
    // leaves this helper alone; the calling test runs on with the failure recorded.
    std::string dir = testbed.root() + "/sys";
    for (const char* part : {"/class", "/power_supply"}) mkdir((dir += part).c_str(), 0755);
    std::string entry = dir + "/" + supply.name;
    if (supply.entry == Entry::kDanglingLink) {
        // The target is relative to the power-supply folder, where no test creates an entry called
        // "nowhere".
        ASSERT_EQ(symlink("nowhere", entry.c_str()), 0);
    } else if (supply.entry == Entry::kFile) {
        ASSERT_TRUE(std::ofstream(entry).good());
    } else {
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        // Only a plain folder gets its attributes written, with an explicit length so that the
        // text goes in byte for byte.
        for (const auto& [name, value] : supply.attributes) {
            ASSERT_TRUE(std::ofstream(entry + "/" + name, std::ios::binary).write(value.data(),
                        static_cast<std::streamsize>(value.size())).good());
        }
    }
}

// Adds supply building to the fixture that provides the jni member.
class DiscoveryTest : public docktest::FreshCacheTest {
  protected:
    // The order of the list does not settle the order in which the directory is read; a test that
    // depends on that must ask powerSupplyDirectoryOrder() afterwards.
    void add(DockTestbed& testbed, const std::vector<Supply>& supplies) {
        for (const Supply& supply : supplies) {
            if (supply.entry != Entry::kDevice) {
                addPlainEntry(testbed, supply);
            } else if (supply.withDevice) {
                testbed.addSupplyWithDevice(supply.name, supply.attributes,
                                            supply.deviceAttributes);
            } else {
                testbed.addSupply(supply.name, supply.attributes);
            }
        }
    }
    // Exactly one registration is required, so a second binding in the same test fails as well as
    // a missing one.
    bool updateRegistered() const {
        return jni.registrations.size() == 1 && jni.registrations[0].className == kHandlerClass;
    }
};

struct DiscoveryCase {
    const char* what;
    std::vector<Supply> supplies;
    // An empty name means that the slot must stay null, so {} expects nothing to be found.
    Slots slots;
    // The complete log in order, not a selection: an unexpected message fails the case too.
    std::vector<std::string> log;
};

TEST_F(DiscoveryTest, FillsSlotsAndReportsWhatIsMissing) {
    // Both texts in the 20-byte case are longer than that: "DockBattery_Charger_X" would be cut to
    // "DockBattery_Charger_", which still must not pass for DockBattery. The NUL case gives its
    // strings a length, 9 and 6, because a plain literal would end at the NUL and turn into an
    // ordinary "USB" without its line feed.
    const DiscoveryCase cases[] = {
        {"the whole dock",
         {dockBattery(), online("usb", "USB\n"), online("ac", "Mains\n"),
          online("dock_ac", "DockAC\n")},
         {"dock_battery", "dock_battery", "dock_battery", "usb", "ac", "dock_ac"},
         {}},
        {"no power supply at all: no directory",
         {},
         {},
         {"Could not open /sys/class/power_supply\n", kAllNotFound[0], kAllNotFound[1],
          kAllNotFound[2], kAllNotFound[3], kAllNotFound[4], kAllNotFound[5]}},
        {"type Mains and a line feed matches",
         {online("ac", "Mains\n")},
         {"", "", "", "", "ac", ""},
         {kAllNotFound[0], kAllNotFound[1], kAllNotFound[2], kAllNotFound[3], kAllNotFound[4]}},
        {"type in other case or with a trailing blank matches nothing",
         {online("a", "mains\n"), online("b", "Mains \n"), online("c", "usb\n"),
          online("d", "DOCKAC\n")},
         {},
         kAllNotFound},
        {"type text cut at 20 bytes matches nothing",
         {online("a", "DockBattery_Charger_X\n"), online("b", "USB_USB_USB_USB_USB_X")},
         {},
         kAllNotFound},
        {"dock battery without ec_dock keeps status and capacity",
         {{"dock_battery",
           {{"type", "DockBattery\n"}, {"status", "Full\n"}, {"capacity", "5\n"}}},
          online("usb", "USB\n"), online("ac", "Mains\n"), online("dock_ac", "DockAC\n")},
         {"dock_battery", "dock_battery", "", "usb", "ac", "dock_ac"},
         {"dockBatteryPresentPath not found"}},
        {"dock battery with only its presence attribute",
         {{"dock_battery", {{"type", "DockBattery\n"}}, true, {{"ec_dock", "1\n"}}}},
         {"", "", "dock_battery", "", "", ""},
         {kAllNotFound[0], kAllNotFound[1], kAllNotFound[3], kAllNotFound[4], kAllNotFound[5]}},
        {"entry without a type file is reported and skipped",
         {{"odd", {{"online", "1\n"}}}, online("usb", "USB\n")},
         {"", "", "", "usb", "", ""},
         {"Could not open '/sys/class/power_supply/odd/type'", kAllNotFound[0], kAllNotFound[1],
          kAllNotFound[2], kAllNotFound[4], kAllNotFound[5]}},
        {"type text with a NUL byte inside matches nothing",
         {online("a", std::string("USB\0junk\n", 9)), online("b", std::string("Mains\0", 6))},
         {},
         kAllNotFound},
        {"empty type file is skipped without a message",
         {{"blank", {{"type", ""}, {"online", "1\n"}}}, {"lf", {{"type", "\n"}, {"online", "1\n"}}}},
         {},
         kAllNotFound},
        {"name beginning with a dot is examined",
         {online(".usb", "USB\n")},
         {"", "", "", ".usb", "", ""},
         {kAllNotFound[0], kAllNotFound[1], kAllNotFound[2], kAllNotFound[4], kAllNotFound[5]}},
        {"a plain folder is examined as a link is",
         {{"usb", {{"type", "USB\n"}, {"online", "1\n"}}, false, {}, Entry::kFolder},
          online("ac", "Mains\n")},
         {"", "", "", "usb", "ac", ""},
         {kAllNotFound[0], kAllNotFound[1], kAllNotFound[2], kAllNotFound[4]}},
        {"a plain file is examined, and has no type file",
         {{"notes", {}, false, {}, Entry::kFile}},
         {},
         {"Could not open '/sys/class/power_supply/notes/type'", kAllNotFound[0], kAllNotFound[1],
          kAllNotFound[2], kAllNotFound[3], kAllNotFound[4], kAllNotFound[5]}},
        {"a link that leads nowhere is examined, and has no type file",
         {{"gone", {}, false, {}, Entry::kDanglingLink}},
         {},
         {"Could not open '/sys/class/power_supply/gone/type'", kAllNotFound[0], kAllNotFound[1],
          kAllNotFound[2], kAllNotFound[3], kAllNotFound[4], kAllNotFound[5]}},
        {"supply of a known type without its attribute",
         {{"usb", {{"type", "USB\n"}}}, online("dock_ac", "DockAC\n")},
         {"", "", "", "", "", "dock_ac"},
         {kAllNotFound[0], kAllNotFound[1], kAllNotFound[2], kAllNotFound[3], kAllNotFound[5]}},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A scan is not repeated once it has run, so without this reset each case would see the
        // paths of the first.
        docktest::resetDockPowerCache();
        // A new environment for each case, so that the registration count below starts from zero.
        FakeJni fresh;
        fresh.addDockClasses();
        DockTestbed testbed;
        add(testbed, c.supplies);

        // Missing supplies are logged but are no failure: the update is bound and 0 returned even
        // when nothing was found.
        EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(fresh.env()), 0);

        for (int slot = 0; slot < zilodec::kDockPowerSlotCount; ++slot) {
            SCOPED_TRACE(zilodec::kDockPowerAttributes[slot].pathName);
            EXPECT_EQ(slotText(slot), c.slots[slot].empty() ? "(absent)" : slotPath(slot, c.slots[slot]));
        }
        // Taking the records also empties the log, so the next case starts with none.
        EXPECT_EQ(takeLogRecords(), errors(c.log));
        // An ASSERT, because the next line indexes the vector.
        ASSERT_EQ(fresh.registrations.size(), 1u);
        EXPECT_EQ(fresh.registrations[0].className, kHandlerClass);
        EXPECT_TRUE(fresh.callsWithPendingException.empty());
    }
}

// Three supplies of one type compete for one slot. If the directory is read as usb_c, usb_a,
// usb_b, the path must be that of usb_b, though it was neither added last nor comes last by name.
TEST_F(DiscoveryTest, LaterSupplyOfOneTypeInDirectoryOrderWins) {
    DockTestbed testbed;
    add(testbed, {online("usb_a", "USB\n"), online("usb_b", "USB\n"), online("usb_c", "USB\n")});
    // Read after the last supply is added and before the scan, so that both see the same
    // directory.
    std::vector<std::string> order = docktest::powerSupplyDirectoryOrder();
    ASSERT_EQ(order.size(), 3u);

    zilodec::register_zilodec_DockBatteryHandler(jni.env());

    // The earlier copies are freed on replacement (a leak check would see
    // them otherwise).
    EXPECT_EQ(slotText(zilodec::kPadUsbOnline), slotPath(zilodec::kPadUsbOnline, order.back()));
}

// Each dock battery attribute is taken on its own: a later dock battery
// without a presence attribute takes status and capacity, and leaves the
// presence path of the earlier one in place.
TEST_F(DiscoveryTest, SecondDockBatteryReplacesOnlyTheAttributesItHas) {
    DockTestbed testbed;
    add(testbed, {dockBattery("bat_a"),
                  {"bat_b", {{"type", "DockBattery\n"}, {"status", "Full\n"}, {"capacity", "5\n"}}}});
    std::vector<std::string> order = docktest::powerSupplyDirectoryOrder();
    ASSERT_EQ(order.size(), 2u);

    zilodec::register_zilodec_DockBatteryHandler(jni.env());

    // Both batteries have status and capacity, so whichever is read second supplies these two
    // paths.
    EXPECT_EQ(slotText(zilodec::kDockBatteryStatus), slotPath(zilodec::kDockBatteryStatus, order[1]));
    EXPECT_EQ(slotText(zilodec::kDockBatteryCapacity),
              slotPath(zilodec::kDockBatteryCapacity, order[1]));
    // Holds in either order: read first, bat_a keeps its presence path because bat_b has none to
    // replace it; read second, it fills the slot itself.
    EXPECT_EQ(slotText(zilodec::kDockBatteryPresent), slotPath(zilodec::kDockBatteryPresent, "bat_a"));
    EXPECT_EQ(takeLogRecords(), errors({kAllNotFound[3], kAllNotFound[4], kAllNotFound[5]}));
}

// The scan runs in a child that has given up every capability, permitted
// ones included: access() then follows the file modes for root as for an
// ordinary user, and no other user is needed, so the testbed may lie in a
// folder no one else can enter.
bool dropAllCapabilities() {
    // Pid 0 means the calling thread. Version 3 splits each capability set over two data elements,
    // and the zeroed array empties the effective, permitted and inheritable sets together.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

// An exit status of its own, apart from 0 for success and 3 for a failed write, so that the parent
// can skip the test instead of failing it.
constexpr int kCapabilitiesRefused = 2;

// Forks because capabilities once given up cannot be taken back, and the test process still needs
// its own. The child's cache is a copy the parent cannot see, so the path it found comes back
// through a pipe.
TEST_F(DiscoveryTest, LaterSupplyWithUnreadableAttributeLeavesEarlierPath) {
    DockTestbed testbed;
    std::string first = testbed.addSupply("usb_a", {{"type", "USB\n"}, {"online", "1\n"}});
    std::string second = testbed.addSupply("usb_b", {{"type", "USB\n"}, {"online", "1\n"}});
    std::vector<std::string> order = docktest::powerSupplyDirectoryOrder();
    ASSERT_EQ(order.size(), 2u);
    // Picks the device path of whichever supply is read second; making the first one unreadable
    // would not show that an earlier path survives.
    std::string later = order[1] == "usb_a" ? first : second;
    ASSERT_EQ(chmod((testbed.root() + later + "/online").c_str(), 0), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // _exit() runs no destructors, so the child does not tear down the testbed that the parent
        // still uses, and it does not go on to run further tests.
        if (!dropAllCapabilities()) _exit(kCapabilitiesRefused);
        zilodec::register_zilodec_DockBatteryHandler(jni.env());
        std::string found = slotText(zilodec::kPadUsbOnline);
        _exit(write(fds[1], found.data(), found.size()) == static_cast<ssize_t>(found.size()) ? 0 : 3);
    }
    // The parent's copy of the write end must be closed first, or read() would never report the
    // end of the pipe.
    close(fds[1]);
    std::string found;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) found.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Comes before the general check, which would count this exit status as a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCapabilitiesRefused) {
        GTEST_SKIP() << "needs a process that may give up its capabilities (capset refused)";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    // The first supply's path: the second has the right type, but its online file cannot be read,
    // so it must not replace what was found.
    EXPECT_EQ(found, slotPath(zilodec::kPadUsbOnline, order[0]));
}

// Starts from a complete dock, so discovery logs nothing and a record in these tests comes from
// the Java side.
class BindingTest : public DiscoveryTest {
  protected:
    void SetUp() override {
        // The base set-up runs first, before the supplies are added.
        DiscoveryTest::SetUp();
        testbed.addDockSupplies();
    }
    DockTestbed testbed;
};

// Pins the whole sequence of JNI calls. The field lookups follow slot order, and the handler class
// is looked up a second time for the binding itself.
TEST_F(BindingTest, LooksUpFieldsAndConstantsThenBindsTheUpdate) {
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), 0);

    const std::vector<std::string> expected = {
        "FindClass com/tidewerk/zilodec/DockBatteryHandler",
        "GetFieldID mDockBatteryStatus I",
        "GetFieldID mDockBatteryLevel I",
        "GetFieldID mDockBatteryPresent Z",
        "GetFieldID mPadUsbOnline Z",
        "GetFieldID mAcOnline Z",
        "GetFieldID mDockAcOnline Z",
        "FindClass android/os/BatteryManager",
        "GetStaticFieldID BATTERY_STATUS_UNKNOWN I",
        "GetStaticIntField BATTERY_STATUS_UNKNOWN",
        "GetStaticFieldID BATTERY_STATUS_CHARGING I",
        "GetStaticIntField BATTERY_STATUS_CHARGING",
        "GetStaticFieldID BATTERY_STATUS_NOT_CHARGING I",
        "GetStaticIntField BATTERY_STATUS_NOT_CHARGING",
        "FindClass com/tidewerk/zilodec/DockBatteryHandler",
        "RegisterNatives com/tidewerk/zilodec/DockBatteryHandler 1",
    };
    EXPECT_EQ(jni.calls, expected);
    // The values of Android's BatteryManager for unknown, charging and not charging. They are not
    // consecutive: 3, discharging, is not looked up.
    EXPECT_EQ(zilodec::batteryStatusConstants[0], 1);
    EXPECT_EQ(zilodec::batteryStatusConstants[1], 2);
    EXPECT_EQ(zilodec::batteryStatusConstants[2], 4);
    ASSERT_TRUE(updateRegistered());
    ASSERT_EQ(jni.registrations[0].methods.size(), 1u);
    EXPECT_EQ(jni.registrations[0].methods[0].name, "nativeDockBatteryUpdate");
    EXPECT_EQ(jni.registrations[0].methods[0].signature, "()V");
    EXPECT_EQ(jni.registrations[0].methods[0].function,
              reinterpret_cast<void*>(zilodec::nativeDockBatteryUpdate));
    EXPECT_TRUE(takeLogRecords().empty());
}

// The first lookup fails, so the recorded calls must stop at two: the failed FindClass and the
// ExceptionClear that makes the environment usable again.
TEST_F(BindingTest, MissingHandlerClassLogsClearsAndBindsNothing) {
    jni.removeClass(kHandlerClass);
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), -1);

    EXPECT_EQ(takeLogRecords(), errors({"Can't find com/tidewerk/zilodec/DockBatteryHandler"}));
    EXPECT_EQ(jni.calls, (std::vector<std::string>{
                             "FindClass com/tidewerk/zilodec/DockBatteryHandler", "ExceptionClear"}));
    EXPECT_TRUE(jni.registrations.empty());
    // Discovery happened all the same.
    EXPECT_NE(dockPowerPaths[zilodec::kAcOnline], nullptr);
}

// The handler's fields are looked up before BatteryManager, so their identifiers are already
// stored when the failure comes, while the constants are still at their reset value of 0.
TEST_F(BindingTest, MissingBatteryManagerKeepsFieldIdsAndBindsNothing) {
    jni.removeClass("android/os/BatteryManager");
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), -1);

    EXPECT_EQ(takeLogRecords(), errors({"Can't find android/os/BatteryManager"}));
    for (jfieldID id : zilodec::dockPowerFieldIds) EXPECT_NE(id, nullptr);
    for (jint value : zilodec::batteryStatusConstants) EXPECT_EQ(value, 0);
    EXPECT_TRUE(jni.registrations.empty());
}

// One failure in each half of the lookup, both partway through: mAcOnline is the fifth of six
// fields, BATTERY_STATUS_CHARGING the second of three constants.
TEST_F(BindingTest, MissingFieldOrConstantLogsClearsAndBindsNothing) {
    const std::pair<const char*, const char*> missing[] = {
        {kHandlerClass, "mAcOnline"},
        {"android/os/BatteryManager", "BATTERY_STATUS_CHARGING"},
    };
    for (const auto& [className, member] : missing) {
        SCOPED_TRACE(member);
        // Both rounds share the fixture's testbed but need an empty cache, or the second would
        // start with what the first had stored.
        docktest::resetDockPowerCache();
        FakeJni fresh;
        fresh.addDockClasses();
        // Must follow addDockClasses(), which puts the member there in the first place.
        fresh.removeField(className, member);

        EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(fresh.env()), -1);

        EXPECT_EQ(takeLogRecords(),
                  errors({std::string("Can't find ") + className + "." + member}));
        EXPECT_TRUE(fresh.registrations.empty());
        // No JNI call may be made while the lookup's exception is pending, and the next check
        // makes sure that none is left for the caller.
        EXPECT_TRUE(fresh.callsWithPendingException.empty());
        EXPECT_FALSE(fresh.exceptionPending);
    }
}

// JNI_ERR is -1, the same value a failed lookup returns, so the log tells the two apart: this
// message has the tag JNIHelp and names the class whose binding failed.
TEST_F(BindingTest, RegistrationStatusIsReturnedUnchanged) {
    jni.registerNativesResult = JNI_ERR;
    EXPECT_EQ(zilodec::register_zilodec_DockBatteryHandler(jni.env()), -1);
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{{6, std::string("JNIHelp"),
                                       "RegisterNatives failed for "
                                       "'com/tidewerk/zilodec/DockBatteryHandler'"}}));
}

}  // namespace
