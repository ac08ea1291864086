// The D-Bus peer of a fixture process: one connection to a private bus that
// owns COUNT well-known names PREFIX0 .. PREFIX<COUNT-1> and serves one
// object, /org/tidewerk/Bench, with the method org.tidewerk.Bench.Echo
// (int32, string) -> (int32, string). sd-bus answers Introspect for it.
// Prints "ready" once every name is owned; serves until SIGTERM or SIGINT.
//
// usage: dbus-name-owner ADDRESS PREFIX COUNT
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <systemd/sd-bus.h>

#include "bus_connection.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

int echo(sd_bus_message* call, void*, sd_bus_error*) {
    int32_t number = 0;
    const char* text = nullptr;
    int r = sd_bus_message_read(call, "is", &number, &text);
    if (r < 0) return r;
    return sd_bus_reply_method_return(call, "is", number, text);
}

const sd_bus_vtable kBenchVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Echo", "is", "is", echo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

bool ownNames(sd_bus* bus, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        int r = sd_bus_request_name(bus, name.c_str(), 0);
        if (r < 0) {
            std::fprintf(stderr, "dbus-name-owner: cannot own %s: %d\n", name.c_str(), r);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ADDRESS PREFIX COUNT\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    sd_bus* bus = bench::connectTo(argv[1]);
    if (bus == nullptr) {
        std::fprintf(stderr, "dbus-name-owner: cannot connect to %s\n", argv[1]);
        return 1;
    }
    int status = 1;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, "/org/tidewerk/Bench", "org.tidewerk.Bench",
                                 kBenchVtable, nullptr) >= 0 &&
        ownNames(bus, argv[2], std::atoi(argv[3]))) {
        std::printf("ready\n");
        std::fflush(stdout);
        while (!stopRequested) {
            int r = sd_bus_process(bus, nullptr);
            if (r < 0) break;
            if (r == 0) sd_bus_wait(bus, 200000);
        }
        status = 0;
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
    return status;
}
