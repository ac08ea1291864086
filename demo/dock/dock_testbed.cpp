/*
 * Builds a simulated sysfs and device tree with umockdev and answers ioctl requests on it. The
 * DockTestbed constructor settles the temporary folder before it makes the testbed, whose root the
 * device nodes are placed under. Supplies are attribute files that can be rewritten later, while
 * attachDriver ties a device node to a FakeDriver. Requests reach that driver on umockdev's
 * thread, so its mutex guards the record and the scripted answer.
 */
#include "dock_testbed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace docktest {

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "dock testbed: %s\n", what.c_str());
    std::abort();
}

// Takes ownership of text and frees it. Null becomes the empty string, which addSupply treats as a
// failed add.
std::string take(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

// umockdev keeps one Unix socket per device with an ioctl handler beneath
// the testbed's root, at <root>/ioctl/<device path>. The root is made in
// glib's temporary folder ($TMPDIR); from a long one those socket paths
// would not fit in a socket address, and every device would fail to attach.
constexpr size_t kRootSuffix = sizeof "/umockdev.XXXXXX" - 1;
// Must cover the longest device path attached; /dev/ziloec is one byte shorter. A longer path
// would pass the length checks and still not fit its socket.
constexpr size_t kLongestSocketTail = sizeof "/ioctl/dev/zilodec" - 1;
constexpr size_t kSocketPathRoom = sizeof(sockaddr_un::sun_path) - 1;

// With Linux's 108-byte sun_path there is room for 107 bytes. The root's suffix takes 16 and the
// socket tail 18, so a folder of 73 bytes fits and one of 74 does not.
bool fitsSocketPaths(const char* folder) {
    return std::strlen(folder) + kRootSuffix + kLongestSocketTail <= kSocketPathRoom;
}

// Makes glib settle on a temporary folder short enough for the sockets:
// $TMPDIR when it is, else /tmp. glib reads $TMPDIR once, at its first use,
// and keeps the answer; the process's own $TMPDIR is left as it was.
void chooseShortTemporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || fitsSocketPaths(tmpdir)) return;
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string original = tmpdir;
    setenv("TMPDIR", "/tmp", 1);
    g_get_tmp_dir();
    setenv("TMPDIR", original.c_str(), 1);
}

}  // namespace

void FakeDriver::answer(int result, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = result;
    error_ = error;
}

void FakeDriver::onRequest(std::function<void(const IoctlRequest&)> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    action_ = std::move(action);
}

std::vector<IoctlRequest> FakeDriver::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Runs on umockdev's own thread. The argument is the plain integer the
// caller passed, not a pointer, so it is taken as it came.
gboolean FakeDriver::handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* driver = static_cast<FakeDriver*>(self);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    unsigned long argument = 0;
    // A shorter argument leaves the remaining bytes zero; a longer one is cut to the size of
    // unsigned long.
    std::memcpy(&argument, arg->data,
                std::min(sizeof argument, static_cast<size_t>(arg->data_len)));
    IoctlRequest request{umockdev_ioctl_client_get_request(client), argument};
    int result;
    int error;
    std::function<void(const IoctlRequest&)> action;
    {
        std::lock_guard<std::mutex> lock(driver->mutex_);
        // Recorded before the request is completed, so a caller whose ioctl has returned finds it
        // in requests().
        driver->requests_.push_back(request);
        result = driver->result_;
        error = driver->error_;
        action = driver->action_;
    }
    // Runs without the lock, so the action may call requests() or answer() on this driver without
    // deadlocking on the non-recursive mutex. The answer was read above, so an answer() made here
    // counts only from the next request.
    if (action) action(request);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

DockTestbed::DockTestbed() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        fail("not running under umockdev-wrapper");
    }
    chooseShortTemporaryFolder();
    testbed_ = umockdev_testbed_new();
    root_ = take(umockdev_testbed_get_root_dir(testbed_));
    // Catches the case where glib had already read a long $TMPDIR, so that the choice above had no
    // effect.
    if (root_.size() + kLongestSocketTail > kSocketPathRoom) {
        fail("testbed root too long for its device sockets: " + root_);
    }
}

DockTestbed::~DockTestbed() {
    // Handlers are detached while the testbed still exists. The drivers they point to are members,
    // destroyed only after this body.
    for (auto& [device, handler] : handlers_) {
        umockdev_testbed_detach_ioctl(testbed_, device.c_str(), nullptr);
        g_object_unref(handler);
    }
    g_object_unref(testbed_);
}

std::string DockTestbed::addSupply(const std::string& name, const Attributes& attributes) {
    std::string sysPath = take(umockdev_testbed_add_device(testbed_, "power_supply", name.c_str(),
                                                           nullptr, nullptr, nullptr));
    if (sysPath.empty()) fail("cannot add " + name);
    for (const auto& [attribute, value] : attributes) setAttribute(sysPath, attribute, value);
    return sysPath;
}

// The parent is added first because the supply needs its sys path. For "dock_battery" the parent
// is "dock_battery_ec", so device/ec_dock beneath the supply reaches the parent's attribute.
std::string DockTestbed::addSupplyWithDevice(const std::string& name,
                                             const Attributes& attributes,
                                             const Attributes& deviceAttributes) {
    std::string parent = take(umockdev_testbed_add_device(testbed_, "platform", (name + "_ec").c_str(),
                                                          nullptr, nullptr, nullptr));
    for (const auto& [attribute, value] : deviceAttributes) setAttribute(parent, attribute, value);
    std::string sysPath = take(umockdev_testbed_add_device(
        testbed_, "power_supply", name.c_str(), parent.c_str(), nullptr, nullptr));
    if (sysPath.empty()) fail("cannot add " + name);
    for (const auto& [attribute, value] : attributes) setAttribute(sysPath, attribute, value);
    // Relative, so that it stays inside the testbed.
    umockdev_testbed_set_attribute_link(testbed_, sysPath.c_str(), "device", "..");
    return sysPath;
}

void DockTestbed::setAttribute(const std::string& sysPath, const std::string& name,
                               const std::string& value) {
    umockdev_testbed_set_attribute_binary(testbed_, sysPath.c_str(), name.c_str(),
                                          reinterpret_cast<guint8*>(const_cast<char*>(value.data())),
                                          static_cast<gint>(value.size()));
}

void DockTestbed::removeSupply(const std::string& sysPath) {
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
}

FakeDriver& DockTestbed::attachDriver(const std::string& devicePath) {
    std::string node = root_ + devicePath;
    std::string dir = root_ + "/dev";
    // The result is ignored because a second driver finds the folder already there; if it is
    // really missing, the open below fails.
    mkdir(dir.c_str(), 0755);
    int fd = open(node.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) fail("cannot create " + node);
    close(fd);

    // Held by pointer so that the driver's address survives growth of the vector: the signal
    // handler and the returned reference both keep it.
    drivers_.push_back(std::make_unique<FakeDriver>());
    FakeDriver* driver = drivers_.back().get();
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(FakeDriver::handleIoctl), driver);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, devicePath.c_str(), handler, &error)) {
        fail("cannot attach " + devicePath + ": " + (error != nullptr ? error->message : "?"));
    }
    handlers_.emplace_back(devicePath, handler);
    return *driver;
}

std::vector<std::string> DockTestbed::addDockSupplies() {
    // A braced list is evaluated left to right, so the supplies are created in the order returned.
    // The ec_dock text has its '1' at index 14, the flag that the battery update reads as dock
    // present.
    return {
    addSupplyWithDevice("dock_battery",
                        {{"type", "DockBattery\n"}, {"status", "Charging\n"}, {"capacity", "87\n"}},
                        {{"ec_dock", "000000000000001\n"}, {"ec_wakeup", "1\n"}}),
    addSupply("usb", {{"type", "USB\n"}, {"online", "0\n"}}),
    addSupply("ac", {{"type", "Mains\n"}, {"online", "1\n"}}),
    addSupply("dock_ac", {{"type", "DockAC\n"}, {"online", "1\n"}}),
    };
}

std::vector<std::string> powerSupplyDirectoryOrder() {
    std::vector<std::string> names;
    // A missing directory gives an empty list, the same as one without supplies.
    DIR* dir = opendir("/sys/class/power_supply");
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

}  // namespace docktest
