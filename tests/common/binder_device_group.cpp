// A test that goes through the binder driver asks CTest for one "binder"
// resource (label binder-driver, tests/CMakeLists.txt). Given a resource
// file of devices, as in the guest of scripts/binder-vm.sh, CTest hands it a
// device of its own in CTEST_RESOURCE_GROUP_0_BINDER ("id:NAME,slots:1"),
// so that tests which each start a context manager run side by side. The
// device /dev/NAME becomes BINDER_DEVICE, and /dev/NAME-spare the spare one,
// before main: for this process and every program it starts. Without that
// variable nothing changes.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool takeResourceGroupDevice() {
    const char* group = getenv("CTEST_RESOURCE_GROUP_0_BINDER");
    if (group == nullptr || strncmp(group, "id:", 3) != 0) return false;
    const std::string entry = group + 3;
    const std::string device = "/dev/" + entry.substr(0, entry.find(','));
    setenv("BINDER_DEVICE", device.c_str(), 1);
    setenv("ZILODEC_SPARE_BINDER_DEVICE", (device + "-spare").c_str(), 1);
    return true;
}

[[maybe_unused]] const bool tookDevice = takeResourceGroupDevice();

}  // namespace
