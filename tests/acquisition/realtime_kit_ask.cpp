// A program the tests start as an unprivileged user: asks the real-time
// service for SCHED_RR at the priority given, or for the nice value given,
// and prints what the thread got (tests/acquisition/realtime_kit_probe.h).
//   realtime_kit_ask rr 10 | realtime_kit_ask nice -20

#include "tests/acquisition/realtime_kit_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "rr") != 0 && std::strcmp(argv[1], "nice") != 0)) {
        std::fprintf(stderr, "usage: %s rr PRIORITY | nice NICE\n", argv[0]);
        return 2;
    }
    const int value = std::atoi(argv[2]);
    const std::string text = std::strcmp(argv[1], "rr") == 0
                                 ? orvanex::testing::AskForRealtime(value)
                                 : orvanex::testing::AskForNice(value);
    std::printf("%s\n", text.c_str());
    return text.rfind("granted", 0) == 0 ? 0 : 1;
}
