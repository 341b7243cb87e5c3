// The tests' private system bus as a program, for bench/scheduling.sh: starts
// it (with polkitd and the real-time service; `--grant USER` adds a polkit
// rule that grants USER the service), prints DBUS_SYSTEM_BUS_ADDRESS=... on
// standard output and keeps it until standard input closes.

#include "tests/support/private_system_bus.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using orvanex::testing::PrivateSystemBus;
    using orvanex::testing::PrivateSystemBusOptions;
    PrivateSystemBusOptions options;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--grant") == 0 && k + 1 < argc) {
            const std::string user = argv[++k];
            options.polkitRules = "polkit.addRule(function(action, subject) {\n"
                                  "    if (action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == "
                                  "0 && subject.user == \"" +
                                  user + "\")\n        return polkit.Result.YES;\n});\n";
        } else {
            std::fprintf(stderr, "usage: %s [--grant USER]\n", argv[0]);
            return 2;
        }
    }
    if (const std::string why = PrivateSystemBus::Unavailable(options); !why.empty()) {
        std::fprintf(stderr, "private system bus: %s\n", why.c_str());
        return 1;
    }
    PrivateSystemBus bus(options);
    if (!bus.Started()) {
        std::fprintf(stderr, "private system bus: %s\n", bus.Error().c_str());
        return 1;
    }
    std::printf("DBUS_SYSTEM_BUS_ADDRESS=%s\n", bus.Address().c_str());
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}
