#include "app/subcommand.h"

#include <cstdio>
#include <cstring>

namespace orvanex {

std::vector<Subcommand>& Subcommands() {
    static std::vector<Subcommand> all;
    return all;
}

namespace {
void Usage(std::FILE* out) {
    std::fprintf(out, "usage: orvanex                 open the measurement window\n");
    for (const Subcommand& s : Subcommands())
        std::fprintf(out, "       orvanex %-15s %s\n", s.name, s.summary);
    std::fprintf(out, "       orvanex --help          show this text\n");
}
} // namespace

int DispatchCommandLine(int argc, char** argv, int (*windowMain)(int, char**)) {
    if (argc < 2) return windowMain(argc, argv);
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        Usage(stdout);
        return 0;
    }
    for (const Subcommand& s : Subcommands())
        if (std::strcmp(word, s.name) == 0) return s.main(argc - 1, argv + 1);
    std::fprintf(stderr, "orvanex: unknown command \"%s\"\n", word);
    Usage(stderr);
    return 2;
}

} // namespace orvanex
