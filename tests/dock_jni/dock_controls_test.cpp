/*
 * Calls the library's native control functions directly, with a null environment and class,
 * against a simulated dock. For the two switches, each table row sets the driver's answer, makes
 * the call, and compares the return value, the request the driver got, the flags of the descriptor
 * it came through and the log. The wake-up read goes through an attribute file instead, so its
 * rows rewrite that file. Requests pile up in the driver and log records in the capture, so each
 * switch row checks for exactly one new request and empties the log before the next.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dock_testbed.h"
#include "log_capture.h"
#include "zilodec_jni.h"

namespace {

using docktest::DockTestbed;
using docktest::FakeDriver;
using docktest::IoctlRequest;
using docktest::LogRecord;
using docktest::takeLogRecords;

constexpr unsigned long kTouchpadRequest = 0x8004F405;
constexpr unsigned long kWakeUpRequest = 0x8004F406;

LogRecord keyHandler(int priority, const std::string& text) {
    return {priority, std::string("ZilodecKeyHandler"), text};
}

LogRecord controller(int priority, const std::string& text) {
    return {priority, std::string("ZilodecDockEmbeddedController"), text};
}

// The flags that tell how a descriptor was opened (the access mode,
// O_NONBLOCK, and the others whose value is the same on every target) of
// this process's descriptor open on path, from /proc; -1 when none is. Raw
// system calls: this runs on umockdev's thread while the caller waits inside
// umockdev's preload, which two threads must not be in at once.
int openFlagsOf(const std::string& path) {
    // The mask drops bits the kernel may add by itself, such as O_LARGEFILE, so callers can
    // compare for equality. A flag inside the mask that the library adds, O_CLOEXEC for instance,
    // changes the result.
    constexpr int kHowOpened = O_ACCMODE | O_NONBLOCK | O_APPEND | O_NOCTTY | O_SYNC | O_CLOEXEC;
    for (int fd = 0; fd < 1024; ++fd) {
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        char target[PATH_MAX];
        long length = syscall(SYS_readlinkat, AT_FDCWD, link.c_str(), target, sizeof target);
        // readlinkat writes no terminator, so the length bounds the string. An unused descriptor
        // number gives a negative length and is skipped.
        if (length <= 0 || std::string(target, static_cast<size_t>(length)) != path) continue;
        std::string info = "/proc/self/fdinfo/" + std::to_string(fd);
        int in = static_cast<int>(syscall(SYS_openat, AT_FDCWD, info.c_str(), O_RDONLY));
        if (in < 0) return -1;
        char text[512];
        // One byte stays free for the terminator. A failed read leaves an empty text, in which no
        // flags are found, and so ends as -1.
        long got = syscall(SYS_read, in, text, sizeof text - 1);
        syscall(SYS_close, in);
        text[got > 0 ? got : 0] = '\0';
        const char* flags = std::strstr(text, "flags:");
        // The number is octal, and strtol skips the tab before it. On x86-64 "flags:\t0104000" is
        // masked to 04000, which is O_NONBLOCK with read-only access.
        return flags != nullptr ? static_cast<int>(std::strtol(flags + 6, nullptr, 8)) & kHowOpened
                                : -1;
    }
    return -1;
}

class ControlsTest : public ::testing::Test {
  protected:
    // Drops what earlier tests, or building the testbed member, may have logged, so that a test
    // compares its own records.
    void SetUp() override { takeLogRecords(); }
    // A driver that also notes how its device was opened when a request
    // came, in openedWith.
    FakeDriver& attachDriver(const std::string& devicePath) {
        FakeDriver& driver = testbed.attachDriver(devicePath);
        // Links in /proc show resolved paths, so the node's path is resolved too. If that fails
        // the path stays empty, matches no descriptor, and openedWith stays -1.
        char* node = realpath((testbed.root() + devicePath).c_str(), nullptr);
        std::string nodePath = node != nullptr ? node : "";
        free(node);
        driver.onRequest([this, nodePath](const IoctlRequest&) {
            openedWith = openFlagsOf(nodePath);
        });
        return driver;
    }
    // Atomic because the driver's callback writes it on another thread. Declared before testbed,
    // it is destroyed after it and still exists while the testbed is taken down.
    std::atomic<int> openedWith{-1};
    DockTestbed testbed;
};

// One call of a switch: the value passed, the driver's ioctl result, then the expected return
// value, ioctl argument and log. A negative driverResult is paired with EIO.
struct SwitchCase {
    jboolean asked;
    int driverResult;
    jboolean returned;
    unsigned long sent;
    std::vector<LogRecord> log;
};

TEST_F(ControlsTest, TouchpadSendsTheNormalisedStateAndReturnsIt) {
    FakeDriver& driver = attachDriver("/dev/ziloec");
    const SwitchCase cases[] = {
        {1, 0, 1, 1, {keyHandler(3, "Switching touchpad 1\n"), keyHandler(3, "Touchpad is 1\n")}},
        {0, 0, 0, 0, {keyHandler(3, "Switching touchpad 0\n"), keyHandler(3, "Touchpad is 0\n")}},
        {2, 0, 1, 1, {keyHandler(3, "Switching touchpad 2\n"), keyHandler(3, "Touchpad is 1\n")}},
        {255, 0, 1, 1,
         {keyHandler(3, "Switching touchpad 255\n"), keyHandler(3, "Touchpad is 1\n")}},
        // A failing driver is reported, and the state asked for still returned.
        {1, -1, 1, 1,
         {keyHandler(3, "Switching touchpad 1\n"), keyHandler(6, "Error calling ioctl, -1\n"),
          keyHandler(3, "Touchpad is 1\n")}},
        {0, 3, 0, 0,
         {keyHandler(3, "Switching touchpad 0\n"), keyHandler(6, "Error calling ioctl, 3\n"),
          keyHandler(3, "Touchpad is 0\n")}},
    };
    // The driver's list grows across rows, so the count must rise by one each time. The ASSERT
    // also keeps back() off an empty list.
    size_t seen = 0;
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " driver " + std::to_string(c.driverResult));
        driver.answer(c.driverResult, c.driverResult < 0 ? EIO : 0);
        // Without this reset a row could pass on the flags noted for the row before.
        openedWith = -1;

        EXPECT_EQ(zilodec::zilodec_KeyHandler_nativeToggleTouchpad(nullptr, nullptr, c.asked),
                  c.returned);

        std::vector<IoctlRequest> requests = driver.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests.back(), (IoctlRequest{kTouchpadRequest, c.sent}));
        EXPECT_EQ(openedWith, O_RDONLY | O_NONBLOCK);
        seen = requests.size();
        EXPECT_EQ(takeLogRecords(), c.log);
    }
}

// 255 differs from the 0 and 1 the switch returns once the device is open.
TEST_F(ControlsTest, TouchpadWithoutDeviceReturns255) {
    EXPECT_EQ(zilodec::zilodec_KeyHandler_nativeToggleTouchpad(nullptr, nullptr, 1), 255);
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{keyHandler(3, "Switching touchpad 1\n"),
                                      keyHandler(6, "Could  open device /dev/ziloec\n")}));
}

// Here the return value is success, not the state: switching off with a willing driver, row {0, 0,
// 1, 0}, returns 1. A failed call logs the error and no "is now" line.
TEST_F(ControlsTest, WakeUpSwitchReportsTheDriversAnswer) {
    FakeDriver& driver = attachDriver("/dev/zilodec");
    const SwitchCase cases[] = {
        {1, 0, 1, 1, {controller(3, "ECWakeUp is now on\n")}},
        {0, 0, 1, 0, {controller(3, "ECWakeUp is now off\n")}},
        {7, 0, 1, 1, {controller(3, "ECWakeUp is now on\n")}},
        {1, -1, 0, 1, {controller(6, "Error calling ioctl ECWakeUp, -1\n")}},
        {0, 5, 0, 0, {controller(6, "Error calling ioctl ECWakeUp, 5\n")}},
    };
    size_t seen = 0;
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " driver " + std::to_string(c.driverResult));
        driver.answer(c.driverResult, c.driverResult < 0 ? EIO : 0);
        openedWith = -1;

        EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(nullptr, nullptr,
                                                                              c.asked),
                  c.returned);

        std::vector<IoctlRequest> requests = driver.requests();
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests.back(), (IoctlRequest{kWakeUpRequest, c.sent}));
        EXPECT_EQ(openedWith, O_RDONLY | O_NONBLOCK);
        seen = requests.size();
        EXPECT_EQ(takeLogRecords(), c.log);
    }
}

TEST_F(ControlsTest, WakeUpSwitchWithoutDeviceReturnsFalse) {
    EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeWriteECWakeUp(nullptr, nullptr, 1), 0);
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{controller(6, "Could not open '/dev/zilodec'")}));
}

TEST_F(ControlsTest, WakeUpReadConvertsTheAttributeText) {
    std::string battery = testbed.addSupplyWithDevice("dock_battery", {{"type", "DockBattery\n"}},
                                                      {{"ec_wakeup", ""}});
    // Worked wraps: 1234567890123456 is 287445 times 2^32 plus 1015724736, which fits an int.
    // 2147483648 becomes the lowest int, written as a subtraction because its digits alone exceed
    // int.
    const struct {
        std::string text;
        jint value;
    } cases[] = {
        {"1\n", 1},
        {"0\n", 0},
        {"1", 1},
        {"12\n\n", 12},
        {"on\n", 0},
        {" -3\n", -3},
        // Only line feeds go: a blank or a carriage return left over reads as 0, not -1.
        {" \n", 0},
        {"\r\n", 0},
        {"", -1},
        {"\n\n", -1},
        // 16 bytes fill the whole read; the terminator still has room.
        {"0000000000000042", 42},
        // Only 16 bytes are read.
        {"00000000000000000042\n", 0},
        // Beyond the int range the value wraps modulo 2^32, on every target.
        {"4294967297\n", 1},
        {"2147483648\n", -2147483647 - 1},
        {"1234567890123456", 1015724736},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        testbed.setAttribute(battery + "/device", "ec_wakeup", c.text);
        EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(nullptr, nullptr),
                  c.value);
        // An empty attribute returns -1 without a log record; a missing one returns -1 too, but
        // logs.
        EXPECT_TRUE(takeLogRecords().empty());
    }
}

TEST_F(ControlsTest, WakeUpReadWithoutAttributeLogsAndReturnsMinusOne) {
    EXPECT_EQ(zilodec::zilodec_DockEmbeddedController_nativeReadECWakeUp(nullptr, nullptr), -1);
    EXPECT_EQ(takeLogRecords(),
              (std::vector<LogRecord>{controller(
                  6, "Could not open '/sys/class/power_supply/dock_battery/device/ec_wakeup'")}));
}

}  // namespace
