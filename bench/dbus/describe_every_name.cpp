// The D-Bus peer of `service list`: one process that lists the bus's names
// and asks every name that starts with PREFIX for the introspection data of
// its object, one call after the other, printing a line per name. This is
// the nearest D-Bus counterpart of asking every service its descriptor.
//
// usage: dbus-introspect-all ADDRESS PREFIX
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-bus.h>

#include "bus_connection.h"

namespace {

// Writes "INDEX\tNAME: [BYTES bytes]" for one name, as the tool writes a line.
void introspectOne(sd_bus* bus, unsigned index, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* xml = "";
    if (sd_bus_call_method(bus, name, "/org/tidewerk/Bench", "org.freedesktop.DBus.Introspectable",
                           "Introspect", &error, &reply, nullptr) >= 0) {
        sd_bus_message_read(reply, "s", &xml);
    }
    std::printf("%u\t%s: [%zu bytes]\n", index, name, std::strlen(xml));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS PREFIX\n", argv[0]);
        return 2;
    }
    sd_bus* bus = bench::connectTo(argv[1]);
    if (bus == nullptr) {
        std::fprintf(stderr, "dbus-introspect-all: cannot connect to %s\n", argv[1]);
        return 1;
    }
    char** names = nullptr;
    int status = 1;
    if (sd_bus_list_names(bus, &names, nullptr) >= 0) {
        unsigned index = 0;
        for (char** n = names; *n != nullptr; ++n) {
            if (std::strncmp(*n, argv[2], std::strlen(argv[2])) == 0) introspectOne(bus, index++, *n);
        }
        std::printf("Found %u names\n", index);
        status = 0;
    }
    for (char** n = names; names != nullptr && *n != nullptr; ++n) free(*n);
    free(names);
    sd_bus_flush_close_unref(bus);
    return status;
}
