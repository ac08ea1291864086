// The touchpad switch and the dock controller's wake-up setting. Each call
// opens its device or attribute, uses it once and closes it.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <log/log.h>

#include "attribute_number.h"
#include "log_tags.h"
#include "zilodec_jni.h"

namespace zilodec {

namespace {

constexpr char kTouchpadDevice[] = "/dev/ziloec";
constexpr char kWakeUpDevice[] = "/dev/zilodec";
constexpr char kWakeUpAttribute[] = "/sys/class/power_supply/dock_battery/device/ec_wakeup";

// The driver declares both requests as 4-byte reads, but takes the state
// itself (1 or 0) as the argument, not its address.
constexpr unsigned long kTouchpadRequest = _IOR(0xF4, 5, int);
constexpr unsigned long kWakeUpRequest = _IOR(0xF4, 6, int);
// _IOR packs the read direction, the 4-byte size, the type 0xF4 and the number 5 into 0x8004F405.
// The assertion stops the build on a target that packs or sizes them differently.
static_assert(kTouchpadRequest == 0x8004F405, "touchpad request number");
static_assert(kWakeUpRequest == 0x8004F406, "wake-up request number");

constexpr int kWakeUpReadLimit = 16;
// Distinct from 0 and 1, so a device that could not be opened is not mistaken for a touchpad
// state.
constexpr jboolean kTouchpadUnavailable = 255;

// A jboolean can carry any byte, but the driver takes 1 or 0: a 2 becomes 1.
unsigned long normalised(jboolean on) {
    return on != 0 ? 1 : 0;
}

int openDevice(const char* path) {
    return open(path, O_RDONLY | O_NONBLOCK);
}

}  // namespace

// Returns the state asked for, not one read back from the driver; an ioctl failure shows only in
// the log.
jboolean zilodec_KeyHandler_nativeToggleTouchpad(JNIEnv*, jclass, jboolean on) {
    __android_log_print(ANDROID_LOG_DEBUG, kKeyHandlerTag, "Switching touchpad %d\n", on);
    int fd = openDevice(kTouchpadDevice);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kKeyHandlerTag, "Could  open device %s\n",
                            kTouchpadDevice);
        return kTouchpadUnavailable;
    }
    unsigned long state = normalised(on);
    int result = ioctl(fd, kTouchpadRequest, state);
    if (result != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kKeyHandlerTag, "Error calling ioctl, %d\n",
                            result);
    }
    close(fd);
    __android_log_print(ANDROID_LOG_DEBUG, kKeyHandlerTag, "Touchpad is %d\n",
                        static_cast<int>(state));
    return static_cast<jboolean>(state);
}

// True only when the driver answered 0. A failed open and a failed request both give false, and
// only the log tells them apart.
jboolean zilodec_DockEmbeddedController_nativeWriteECWakeUp(JNIEnv*, jclass, jboolean on) {
    int fd = openDevice(kWakeUpDevice);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kDockEmbeddedControllerTag, "Could not open '%s'",
                            kWakeUpDevice);
        return JNI_FALSE;
    }
    unsigned long state = normalised(on);
    int result = ioctl(fd, kWakeUpRequest, state);
    if (result != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kDockEmbeddedControllerTag,
                            "Error calling ioctl ECWakeUp, %d\n", result);
    } else {
        __android_log_print(ANDROID_LOG_DEBUG, kDockEmbeddedControllerTag, "ECWakeUp is now %s\n",
                            state != 0 ? "on" : "off");
    }
    close(fd);
    return result == 0 ? JNI_TRUE : JNI_FALSE;
}

// Reads the setting through sysfs, not through the device that the write uses. A failed open or
// read, or a text that is empty or only newlines, gives -1.
jint zilodec_DockEmbeddedController_nativeReadECWakeUp(JNIEnv*, jclass) {
    int fd = open(kWakeUpAttribute, O_RDONLY);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kDockEmbeddedControllerTag, "Could not open '%s'",
                            kWakeUpAttribute);
        return -1;
    }
    // One byte more than is read, for the terminator.
    char text[kWakeUpReadLimit + 1];
    ssize_t length = read(fd, text, sizeof text - 1);
    while (length > 0 && text[length - 1] == '\n') --length;
    // Covers a read error as well as an empty text, and keeps a negative length from being used as
    // an index below. For "1\n" the length drops from 2 to 1 and the result is 1.
    if (length <= 0) {
        close(fd);
        return -1;
    }
    text[length] = '\0';
    close(fd);
    return attributeNumber(text);
}

}  // namespace zilodec
