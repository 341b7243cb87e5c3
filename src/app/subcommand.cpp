/*
 * Chooses what the executable does from its first argument: the window, the help text or one
 * subcommand. The table in Subcommands() feeds both the usage text and the dispatch, so an entry
 * added there is listed and reachable at once. SubcommandContext travels along and binds the
 * instrument when a subcommand first asks for it.
 */
#include "app/subcommand.h"

#include "app/cli_files.h"
#include "app/cli_print.h"
#include "app/cli_run.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace orvanex {

SubcommandContext::SubcommandContext(Binder bind) : bind_(std::move(bind)) {}

Driver& SubcommandContext::Instrument() {
    // A null driver marks the context as not yet bound; driver and message arrive together in one
    // assignment.
    if (!bound_.driver) bound_ = bind_();
    return *bound_.driver;
}

const std::string& SubcommandContext::BindingMessage() {
    // The message is filled by the binding, so it has to be made before the text is read.
    Instrument();
    return bound_.message;
}

const std::vector<Subcommand>& Subcommands() {
    // The lambdas capture nothing, so they convert to the plain function pointer of Subcommand.
    static const std::vector<Subcommand> all = {
        {"export", "write the text export of a data file (orvanex export --help)",
         [](int argc, char** argv, SubcommandContext&) {
             return ExportSubcommand(argc, argv, stdout, stderr);
         }},
        {"info", "show a data file's record and points (orvanex info --help)",
         [](int argc, char** argv, SubcommandContext&) {
             return InfoSubcommand(argc, argv, stdout, stderr);
         }},
        {"run", "measure without the window (orvanex run --help)",
         [](int argc, char** argv, SubcommandContext& context) {
             return RunSubcommand(argc, argv, context);
         }},
        {"print", "print a data file's report (orvanex print --help)",
         [](int argc, char** argv, SubcommandContext& context) {
             return PrintSubcommand(argc, argv, context);
         }},
    };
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

int DispatchCommandLine(int argc, char** argv, SubcommandContext& context,
                        int (*windowMain)(int, char**)) {
    if (argc < 2) return windowMain(argc, argv);
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        Usage(stdout);
        return 0;
    }
    // The subcommand sees its own name as argv[0]: "orvanex info a.orx" has argc 3 here and
    // reaches info with argc 2.
    for (const Subcommand& s : Subcommands())
        if (std::strcmp(word, s.name) == 0) return s.main(argc - 1, argv + 1, context);
    std::fprintf(stderr, "orvanex: unknown command \"%s\"\n", word);
    Usage(stderr);
    return 2;
}

} // namespace orvanex
