// Descriptor and heap accounting of the dock library in its host process:
// a thousand battery updates and a thousand of each control leave no extra
// descriptor and no extra heap, and so do loads that find neither the Java
// classes nor the attributes. Runs under umockdev-wrapper over a simulated
// dock; the JNI is a minimal fake that answers what the library asks.
#include "dock_battery_update.h"
#include "dock_power_cache.h"
#include "dock_testbed.h"
#include "zilodec_jni.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (gcc ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What the process's descriptors lead to, less the listing's own and the
// sockets and event descriptors that umockdev's preload opens and closes on
// its own schedule for its ioctl emulation; the library itself opens only
// files and devices. Texts, not a count, so that a failure names the file;
// kept off the heap, so that reading them leaves the heap's figures alone.
struct Descriptors {
    size_t count = 0;
    char entries[64][200];  // "FD -> TARGET"

    bool has(const char* entry) const {
        for (size_t i = 0; i < count; ++i) {
            if (strcmp(entries[i], entry) == 0) return true;
        }
        return false;
    }
};

Descriptors openDescriptors() {
    Descriptors found;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d)) continue;
        char link[64];
        char target[160] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%.32s", e->d_name);
        if (readlink(link, target, sizeof target - 1) < 0) continue;
        if (strncmp(target, "socket:", 7) == 0 || strncmp(target, "anon_inode:", 11) == 0) continue;
        if (found.count == sizeof found.entries / sizeof found.entries[0]) break;
        snprintf(found.entries[found.count++], sizeof found.entries[0], "%.32s -> %s", e->d_name,
                 target);
    }
    closedir(d);
    return found;
}

// The descriptors open now that were not open before, one a line. The
// sanitizer runtimes and umockdev open files of their own from other threads
// for a moment (a shared library, a /proc file); a leak stays, so the list is
// read again for a while until nothing new is left.
std::string descriptorsAddedTo(const Descriptors& before) {
    for (int attempt = 0;; ++attempt) {
        const Descriptors now = openDescriptors();
        std::string added;
        for (size_t i = 0; i < now.count; ++i) {
            if (!before.has(now.entries[i])) added += std::string(now.entries[i]) + "\n";
        }
        if (added.empty() || attempt == 100) return added;
        usleep(10000);
    }
}

// A JavaVM and JNIEnv that know the dock classes unless told otherwise.
struct FakeJava {
    static FakeJava* self;
    bool haveHandlerClass = true;
    bool haveBatteryManager = true;
    jint fields[zilodec::kDockPowerSlotCount] = {};
    int dummyClass = 0;

    JNINativeInterface_ functions{};
    JNIEnv env{};
    JNIInvokeInterface_ invoke{};
    JavaVM vm{};

    FakeJava() {
        self = this;
        functions.FindClass = [](JNIEnv*, const char* name) -> jclass {
            const bool handler = strcmp(name, zilodec::kDockBatteryHandlerClass) == 0;
            const bool manager = strcmp(name, "android/os/BatteryManager") == 0;
            if ((handler && !self->haveHandlerClass) || (manager && !self->haveBatteryManager)) {
                return nullptr;
            }
            return reinterpret_cast<jclass>(&self->dummyClass);
        };
        functions.ExceptionClear = [](JNIEnv*) {};
        functions.DeleteLocalRef = [](JNIEnv*, jobject) {};
        functions.RegisterNatives = [](JNIEnv*, jclass, const JNINativeMethod*, jint) -> jint {
            return JNI_OK;
        };
        functions.GetFieldID = [](JNIEnv*, jclass, const char* name, const char*) -> jfieldID {
            for (int slot = 0; slot < zilodec::kDockPowerSlotCount; ++slot) {
                if (strcmp(zilodec::kDockPowerFields[slot].name, name) == 0) {
                    return reinterpret_cast<jfieldID>(intptr_t(slot) + 1);
                }
            }
            return nullptr;
        };
        functions.GetStaticFieldID = [](JNIEnv*, jclass, const char*, const char*) -> jfieldID {
            return reinterpret_cast<jfieldID>(intptr_t(1));
        };
        functions.GetStaticIntField = [](JNIEnv*, jclass, jfieldID) -> jint { return 2; };
        // An update after a load that gave up writes with null identifiers.
        functions.SetIntField = [](JNIEnv*, jobject, jfieldID id, jint v) {
            if (id) self->fields[reinterpret_cast<intptr_t>(id) - 1] = v;
        };
        functions.SetBooleanField = [](JNIEnv*, jobject, jfieldID id, jboolean v) {
            if (id) self->fields[reinterpret_cast<intptr_t>(id) - 1] = v;
        };
        env.functions = &functions;
        invoke.GetEnv = [](JavaVM*, void** penv, jint) -> jint {
            *penv = &self->env;
            return JNI_OK;
        };
        vm.functions = &invoke;
    }
};
FakeJava* FakeJava::self = nullptr;

void forgetLoad() {
    for (char*& path : zilodec::dockPowerPaths) {
        free(path);
        path = nullptr;
    }
    for (jfieldID& id : zilodec::dockPowerFieldIds) id = nullptr;
    for (jint& value : zilodec::batteryStatusConstants) value = 0;
    zilodec::dockPowerCacheState = zilodec::kDockPowerCacheEmpty;
}

// The library's log goes to standard error; a thousand lines of it are kept
// out of the test's output while the counts are taken. Sanitizer reports
// still reach the real standard error.
class QuietStderr {
public:
    QuietStderr() : mSaved(dup(2)) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(mSaved)));
#endif
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(mSaved, 2);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(2)));
#endif
        close(mSaved);
    }

private:
    int mSaved;
};

constexpr int kCalls = 1000;
constexpr int kLoads = 100;

class DockLeaks : public testing::Test {
protected:
    void TearDown() override { forgetLoad(); }
    // Only the tests that need the simulated dock make one: with a testbed
    // in place, umockdev emulates every device open, also a failing one.
    docktest::DockTestbed& testbed() {
        if (!mTestbed) mTestbed = std::make_unique<docktest::DockTestbed>();
        return *mTestbed;
    }
    std::unique_ptr<docktest::DockTestbed> mTestbed;
    FakeJava mJava;
};

// The update against real files named in the cache, without umockdev:
// descriptors and heap exactly.
TEST_F(DockLeaks, UpdatesHoldNothing) {
    char dir[] = "/tmp/zilodec-dock-leak.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char* contents[zilodec::kDockPowerSlotCount] = {
        "Charging\n", "87\n", "000000000000001\n", "0\n", "1\n", "1\n"};
    for (int slot = 0; slot < zilodec::kDockPowerSlotCount; ++slot) {
        const std::string path = std::string(dir) + "/" + zilodec::kDockPowerFields[slot].name;
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(contents[slot], f);
        fclose(f);
        zilodec::dockPowerPaths[slot] = strdup(path.c_str());
        zilodec::dockPowerFieldIds[slot] = reinterpret_cast<jfieldID>(intptr_t(slot) + 1);
    }
    zilodec::batteryStatusConstants[zilodec::kBatteryStatusCharging] = 2;
    JNIEnv* env = &mJava.env;

    QuietStderr quiet;
    zilodec::nativeDockBatteryUpdate(env, nullptr);  // fills whatever the C library caches
    const Descriptors descriptors = openDescriptors();
    const size_t heap = heapInUse();
    for (int i = 0; i < kCalls; ++i) zilodec::nativeDockBatteryUpdate(env, nullptr);
    const size_t heapAfter = heapInUse();  // before the descriptor lists touch the heap
    EXPECT_EQ(descriptorsAddedTo(descriptors), "");
    // Less than one byte per call: a leak of any size on any path shows.
    EXPECT_LT(long(heapAfter) - long(heap), long(kCalls)) << heap << " -> " << heapAfter;
    EXPECT_EQ(mJava.fields[zilodec::kDockBatteryCapacity], 87);
    EXPECT_EQ(mJava.fields[zilodec::kDockBatteryStatus], 2);
    EXPECT_EQ(mJava.fields[zilodec::kDockBatteryPresent], JNI_TRUE);

    for (int slot = 0; slot < zilodec::kDockPowerSlotCount; ++slot) {
        unlink(zilodec::dockPowerPaths[slot]);
    }
    rmdir(dir);
}

// Over the simulated dock, umockdev's preload keeps heap of its own that
// comes and goes with its emulation (its path and ioctl bookkeeping); there
// the descriptors are counted, and the heap is left to LeakSanitizer in the
// sanitizer stage.
TEST_F(DockLeaks, UpdatesAndReadsOverTheDockHoldNoDescriptor) {
    testbed().addDockSupplies();
    ASSERT_EQ(JNI_OnLoad(&mJava.vm, nullptr), JNI_VERSION_1_4);
    ASSERT_NE(zilodec::dockPowerPaths[zilodec::kDockBatteryCapacity], nullptr);
    JNIEnv* env = &mJava.env;

    QuietStderr quiet;
    zilodec::nativeDockBatteryUpdate(env, nullptr);
    zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(env, nullptr);
    const Descriptors descriptors = openDescriptors();
    for (int i = 0; i < kCalls; ++i) zilodec::nativeDockBatteryUpdate(env, nullptr);
    int wakeUp = 0;
    for (int i = 0; i < kCalls; ++i) {
        wakeUp = zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(env, nullptr);
    }
    EXPECT_EQ(descriptorsAddedTo(descriptors), "");
    EXPECT_EQ(mJava.fields[zilodec::kDockBatteryCapacity], 87);
    EXPECT_EQ(wakeUp, 1);
}

TEST_F(DockLeaks, SwitchesOverTheDockHoldNoDescriptor) {
    docktest::FakeDriver& touchpad = testbed().attachDriver("/dev/ziloec");
    docktest::FakeDriver& controller = testbed().attachDriver("/dev/zilodec");
    JNIEnv* env = &mJava.env;

    QuietStderr quiet;
    zilodec::zilodec_KeyHandler_nativeToggleTouchpad(env, nullptr, 1);
    zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(env, nullptr, 1);
    const Descriptors descriptors = openDescriptors();
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(zilodec::zilodec_KeyHandler_nativeToggleTouchpad(env, nullptr, jboolean(i & 1)),
                  jboolean(i & 1));
        EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(env, nullptr,
                                                                              jboolean(i & 1)),
                  JNI_TRUE);
    }
    EXPECT_EQ(descriptorsAddedTo(descriptors), "");
    EXPECT_EQ(touchpad.requests().size(), size_t(kCalls) + 1);
    EXPECT_EQ(controller.requests().size(), size_t(kCalls) + 1);
}

// Run without umockdev (see the build file): the device opens fail on the
// machine's own /dev.
TEST_F(DockLeaks, ControlsWithoutTheirDevicesHoldNothing) {
    JNIEnv* env = &mJava.env;
    QuietStderr quiet;
    zilodec::zilodec_KeyHandler_nativeToggleTouchpad(env, nullptr, 1);
    zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(env, nullptr, 1);
    zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(env, nullptr);
    const Descriptors descriptors = openDescriptors();
    const size_t heap = heapInUse();
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(zilodec::zilodec_KeyHandler_nativeToggleTouchpad(env, nullptr, 1), 255);
        EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(env, nullptr, 1), 0);
        EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(env, nullptr), -1);
        zilodec::nativeDockBatteryUpdate(env, nullptr);  // nothing was discovered
    }
    const size_t heapAfter = heapInUse();
    EXPECT_EQ(descriptorsAddedTo(descriptors), "");
    EXPECT_LT(long(heapAfter) - long(heap), long(kCalls)) << heap << " -> " << heapAfter;
}

// Loads that give up part-way: no class, no BatteryManager, supplies whose
// attributes are missing, or no supplies at all. Each leaves nothing behind:
// no descriptor, and (on the machine's own power-supply folder, without
// umockdev) no heap either.
struct PartialLoad {
    const char* label;
    bool haveHandlerClass;
    bool haveBatteryManager;
    bool supplies;
};

const PartialLoad kPartialLoads[] = {
    {"NoClasses", false, false, false},
    {"NoHandlerClass", false, true, false},
    {"NoBatteryManager", true, false, false},
    {"Complete", true, true, false},
    {"NoClassesOverSuppliesWithoutAttributes", false, false, true},
    {"NoBatteryManagerOverSuppliesWithoutAttributes", true, false, true},
    {"SuppliesWithoutAttributes", true, true, true},
};

class DockPartialLoads : public DockLeaks, public testing::WithParamInterface<PartialLoad> {};

TEST_P(DockPartialLoads, HoldNothing) {
    const PartialLoad& load = GetParam();
    mJava.haveHandlerClass = load.haveHandlerClass;
    mJava.haveBatteryManager = load.haveBatteryManager;
    if (load.supplies) {
        // Types only: every attribute the update reads is missing.
        testbed().addSupply("dock_battery", {{"type", "DockBattery\n"}});
        testbed().addSupply("usb", {{"type", "USB\n"}});
        testbed().addSupply("odd", {{"type", "Battery\n"}});
        testbed().addSupply("untyped", {{"status", "Full\n"}});
    }
    QuietStderr quiet;
    const auto loadOnce = [this] {
        EXPECT_EQ(JNI_OnLoad(&mJava.vm, nullptr), JNI_VERSION_1_4);
        zilodec::nativeDockBatteryUpdate(&mJava.env, nullptr);
        forgetLoad();
    };
    loadOnce();  // fills whatever the C library caches
    const Descriptors descriptors = openDescriptors();
    const size_t heap = heapInUse();
    for (int i = 0; i < kLoads; ++i) loadOnce();
    const size_t heapAfter = heapInUse();
    EXPECT_EQ(descriptorsAddedTo(descriptors), "");
    if (!load.supplies) {
        EXPECT_LT(long(heapAfter) - long(heap), long(kLoads)) << heap << " -> " << heapAfter;
    }
}

void PrintTo(const PartialLoad& load, std::ostream* os) { *os << load.label; }

INSTANTIATE_TEST_SUITE_P(Loads, DockPartialLoads, testing::ValuesIn(kPartialLoads),
                         [](const testing::TestParamInfo<PartialLoad>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
