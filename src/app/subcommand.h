#pragma once
// Command-line subcommands of the executable ("orvanex NAME ..."), dispatched
// before any window-system object exists. A subcommand registers itself from
// its own file in src/app:
//
//   ORVANEX_SUBCOMMAND(run, "run a method without the window") (int argc, char** argv) { ... }
//
// argv[0] is the subcommand's name; the result is the process exit code.

#include <vector>

namespace orvanex {

using SubcommandMain = int (*)(int argc, char** argv);

struct Subcommand {
    const char* name;
    const char* summary;
    SubcommandMain main;
};

std::vector<Subcommand>& Subcommands();

struct SubcommandRegistration {
    SubcommandRegistration(const char* name, const char* summary, SubcommandMain main) {
        Subcommands().push_back(Subcommand{name, summary, main});
    }
};

// The executable's entry: a subcommand when argv[1] names one, "--help",
// otherwise `windowMain` (the window). Unknown words are refused with a usage
// text on stderr and exit code 2.
int DispatchCommandLine(int argc, char** argv, int (*windowMain)(int, char**));

} // namespace orvanex

#define ORVANEX_SUBCOMMAND(Name, Summary)                                                          \
    static int OrvanexSubcommand_##Name(int argc, char** argv);                                    \
    static const ::orvanex::SubcommandRegistration orvanexSubcommand_##Name(                       \
        #Name, Summary, &OrvanexSubcommand_##Name);                                                \
    static int OrvanexSubcommand_##Name
