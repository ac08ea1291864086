// A client connection to the benchmark's private bus.
#pragma once

#include <systemd/sd-bus.h>

namespace bench {

// A started connection to the bus at address, or null.
inline sd_bus* connectTo(const char* address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace bench
