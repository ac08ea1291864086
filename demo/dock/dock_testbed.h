// A simulated dock beneath the library's fixed kernel paths: umockdev power
// supplies under /sys/class/power_supply, and /dev/ziloec and /dev/zilodec
// answering their ioctl requests. Needs the umockdev preload
// (umockdev-wrapper).
#pragma once

#include <umockdev.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace docktest {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct IoctlRequest {
    unsigned long request;
    unsigned long argument;
    bool operator==(const IoctlRequest& other) const {
        return request == other.request && argument == other.argument;
    }
};

// A character device whose driver records every request and answers each
// with a fixed result and errno.
class FakeDriver {
  public:
    void answer(int result, int error);
    // Called on umockdev's thread with each request, before it is answered.
    void onRequest(std::function<void(const IoctlRequest&)> action);
    std::vector<IoctlRequest> requests() const;

  private:
    friend class DockTestbed;
    static gboolean handleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);

    mutable std::mutex mutex_;
    std::vector<IoctlRequest> requests_;
    std::function<void(const IoctlRequest&)> action_;
    int result_ = 0;
    int error_ = 0;
};

class DockTestbed {
  public:
    DockTestbed();
    ~DockTestbed();
    DockTestbed(const DockTestbed&) = delete;
    DockTestbed& operator=(const DockTestbed&) = delete;

    // The testbed's root on the real file system.
    std::string root() const { return root_; }

    // A power supply entry /sys/class/power_supply/<name> with these
    // attribute files, written exactly. Returns its sys path.
    std::string addSupply(const std::string& name, const Attributes& attributes);

    // A supply whose "device" link leads to a parent device holding
    // deviceAttributes (ec_dock, ec_wakeup), as the dock battery has.
    std::string addSupplyWithDevice(const std::string& name, const Attributes& attributes,
                                    const Attributes& deviceAttributes);

    void setAttribute(const std::string& sysPath, const std::string& name,
                      const std::string& value);
    void removeSupply(const std::string& sysPath);

    // The device node (e.g. "/dev/ziloec") exists and its driver answers.
    FakeDriver& attachDriver(const std::string& devicePath);

    // The dock's supplies: "dock_battery" of type DockBattery (charging,
    // 87, attached, wake-up 1), "usb" (offline), "ac" and "dock_ac" (online).
    // Returns their sys paths in that order.
    std::vector<std::string> addDockSupplies();

  private:
    UMockdevTestbed* testbed_;
    std::string root_;
    std::vector<std::pair<std::string, UMockdevIoctlBase*>> handlers_;
    std::vector<std::unique_ptr<FakeDriver>> drivers_;
};

// Entry names of /sys/class/power_supply in the order readdir yields them.
std::vector<std::string> powerSupplyDirectoryOrder();

}  // namespace docktest
