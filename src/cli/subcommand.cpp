/*
 * Turns the command line into one action and a process exit status. DispatchCommandLine first
 * takes the instrument's address off the front of argv and puts it in the environment, where the
 * binding finds it later. It then chooses between the help, the version, an entry of the
 * subcommand table and the window, in that order. Output is judged only once it is flushed: Settle
 * finds what became of the stream, and the functions above it differ in whether a reader that left
 * early is told and which status results. Words for the window are checked by SplitWindowArguments
 * before any window code runs.
 */
#include "cli/subcommand.h"

#include "cli/analyze.h"
#include "cli/calibrate.h"
#include "cli/files.h"
#include "cli/plan.h"
#include "cli/plot.h"
#include "cli/print.h"
#include "cli/recover.h"
#include "cli/run.h"

#include "app/startup.h"
#include "files/data_file.h"
#include "model/calibration_table.h"
#include "model/utf8.h"
#include "platform/messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanex {

SubcommandContext::SubcommandContext(Binder bind) : bind_(std::move(bind)) {}

// A null driver in bound_ is the mark of "not bound yet", so the driver and its message arrive
// together from one call of bind_ and later calls return the same instrument. A binder that gave
// null would be run again at each call and its null dereferenced here.
Driver& SubcommandContext::Instrument() {
    if (!bound_.driver) bound_ = bind_();
    return *bound_.driver;
}

// Binds first because the message is a product of the binding; read before it, the text would be
// empty whatever the outcome.
const std::string& SubcommandContext::BindingMessage() {
    Instrument();
    return bound_.message;
}

const std::vector<Subcommand>& Subcommands() {
    // Built at the first call and kept until the program ends, so references to its entries stay
    // good. The lambdas capture nothing, which is what lets them convert to the plain function
    // pointer SubcommandMain. Those that leave the context unnamed pass stdout and stderr instead
    // and so cannot bind the instrument.
    static const std::vector<Subcommand> all = {
        {"calibrate", "calibrate the potential or current ranges",
         [](int argc, char** argv, SubcommandContext& context) {
             return CalibrateSubcommand(argc, argv, context);
         }},
        {"export", "write the text or CSV export of a data file",
         [](int argc, char** argv, SubcommandContext&) {
             return ExportSubcommand(argc, argv, stdout, stderr);
         }},
        {"info", "show a data file's record and points",
         [](int argc, char** argv, SubcommandContext&) {
             return InfoSubcommand(argc, argv, stdout, stderr);
         }},
        {"recover", "recover a measurement that was not saved",
         [](int argc, char** argv, SubcommandContext& context) {
             return RecoverSubcommand(argc, argv, context);
         }},
        {"plan", "tell what a current program will do",
         [](int argc, char** argv, SubcommandContext&) {
             return PlanSubcommand(argc, argv, stdout, stderr);
         }},
        {"run", "measure without the window",
         [](int argc, char** argv, SubcommandContext& context) {
             return RunSubcommand(argc, argv, context);
         }},
        {"print", "print a data file's report",
         [](int argc, char** argv, SubcommandContext& context) {
             return PrintSubcommand(argc, argv, context);
         }},
        {"analyze", "read transition times and ohmic drops",
         [](int argc, char** argv, SubcommandContext&) {
             return AnalyzeSubcommand(argc, argv, stdout, stderr);
         }},
        {"plot", "draw a data file's graph as PNG, SVG or PDF",
         [](int argc, char** argv, SubcommandContext& context) {
             return PlotSubcommand(argc, argv, context);
         }},
    };
    return all;
}

namespace {

// Whether writing to `fd` fails because nobody reads it any more: the read
// end of its pipe or socket was closed.
bool ReaderClosed(int fd) {
    // Only pipes and sockets have a reader that can leave. For a regular file, a terminal or a
    // descriptor that fstat refuses the answer is false, and the failure stays an ordinary one.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    // The timeout of 0 makes this a look at the present state, so it cannot hang on a full pipe.
    // POLLERR and POLLHUP are reported without being asked for; POLLERR is what the write end of a
    // pipe shows once its read end is closed.
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// Flushes `out` and tells its fate; `error` is the reason of a failure when
// it is known.
OutputFate Settle(std::FILE* out, int& error) {
    // The checks run from the best informed to the least: a failing flush gives its errno, the
    // stream's error flag only says that some earlier write failed, and the closing of a copy is
    // tried only when both were clean. `error` stays 0 when no reason is known.
    error = 0;
    errno = 0;
    bool failed = false;
    if (std::fflush(out) != 0) {
        failed = true;
        error = errno;
    } else if (std::ferror(out)) {
        failed = true; // an earlier write failed; its reason is gone
    } else if (const int fd = ::fileno(out); fd >= 0) {
        // Closing a duplicate lets the file system report a delayed write error while the stream
        // itself stays open for its owner. A failing dup is not counted as a failed write, and
        // neither is a close that a signal interrupted.
        const int copy = ::dup(fd);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) {
            failed = true;
            error = errno;
        }
    }
    if (!failed) return OutputFate::Written;
    // For "| head" the flush usually fails with EPIPE, which settles the matter. If an earlier
    // write used up the error, `error` is 0 and the descriptor is asked instead. A known other
    // reason, such as ENOSPC, is Failed even when the output is a pipe.
    if (error == EPIPE || (error == 0 && ReaderClosed(::fileno(out))))
        return OutputFate::ReaderGone;
    return OutputFate::Failed;
}

void TellFailure(std::FILE* err, const char* prefix, int error) {
    if (error != 0)
        std::fprintf(err, "%scannot write the standard output: %s\n", prefix, std::strerror(error));
    else
        std::fprintf(err, "%scannot write the standard output\n", prefix);
    std::fflush(err);
}

} // namespace

// Here a reader that left counts as a failure like any other and is told, with the reason if
// known. StandardOutputFate below is the variant that keeps silent about it.
bool StandardOutputWritten(std::FILE* out, std::FILE* err, const char* prefix) {
    int error = 0;
    const OutputFate fate = Settle(out, error);
    if (fate == OutputFate::Written) return true;
    TellFailure(err, prefix, error);
    return false;
}

OutputFate StandardOutputFate(std::FILE* out, std::FILE* err, const char* prefix) {
    int error = 0;
    const OutputFate fate = Settle(out, error);
    if (fate == OutputFate::Failed) TellFailure(err, prefix, error);
    return fate;
}

// `failed` is the caller's own status for an output that could not be written, since the
// subcommands number their failures differently. The message is already on `err` by the time it is
// returned.
int HelpStatus(std::FILE* out, std::FILE* err, const char* prefix, int failed) {
    switch (StandardOutputFate(out, err, prefix)) {
    case OutputFate::Written:
        return 0;
    case OutputFate::ReaderGone:
        return ExitReaderGone;
    case OutputFate::Failed:
        break;
    }
    return failed;
}

// The tests on the spelling come before the one on the disk, so "data/x" and "x.orx" count as data
// files even when they do not exist. A bare name without the ending, such as "notes", counts only
// if a regular file of that name is there.
bool NamesDataFile(const std::string& word) {
    if (word.empty()) return false;
    if (word.find('/') != std::string::npos) return true;
    // More than four characters, so that ".orx" alone is not accepted by its ending. "A.ORX" has
    // five; its last four become ".orx" and match.
    if (word.size() > 4) {
        std::string end = word.substr(word.size() - 4);
        // The lambda takes unsigned char because tolower is undefined for negative values, which
        // bytes above 127 would be where char is signed.
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (end == ".orx") return true;
    }
    // The overload with an error code does not throw for a missing or unreadable path; such a word
    // simply gives false.
    std::error_code error;
    return std::filesystem::is_regular_file(word, error);
}

namespace {

// Qt's own options, which the window's QApplication takes out of the
// command line, and whether each takes a value. "-style=fusion" and
// "-style fusion" are both Qt's forms.
struct QtOption {
    const char* name;
    bool value;
};
// The flag decides whether SplitWindowArguments also consumes the next word. A wrong true would
// swallow a data file's name, and a wrong false would leave the value to be read as a file or
// command.
constexpr QtOption QtOptions[] = {
    {"-platform", true},      {"-platformpluginpath", true},
    {"-platformtheme", true}, {"-plugin", true},
    {"-qmljsdebugger", true}, {"-qwindowgeometry", true},
    {"-geometry", true},      {"-qwindowicon", true},
    {"-icon", true},          {"-qwindowtitle", true},
    {"-title", true},         {"-display", true},
    {"-name", true},          {"-session", true},
    {"-style", true},         {"-stylesheet", true},
    {"-reverse", false},      {"-widgetcount", false},
    {"-nograb", false},       {"-dograb", false},
    {"-sync", false},
};

// `inlineValue` is written only on a match, so the caller sets it beforehand. "--style=fusion"
// matches the form "--style" followed by "=" and sets it to true; "-style" alone sets it to false,
// and the value is the next word.
const QtOption* FindQtOption(const std::string& word, bool& inlineValue) {
    for (const QtOption& o : QtOptions) {
        const std::string name = o.name;
        // Qt reads "--platform" as "-platform" too.
        for (const std::string& form : {name, "-" + name}) {
            if (word == form) {
                inlineValue = false;
                return &o;
            }
            // Qt knows the "=" form only for the style options.
            const bool equalsForm = name == "-style" || name == "-stylesheet";
            // A search backwards that may start only at position 0 is a test for a prefix.
            // "-platform=xcb" matches neither form and ends as an unknown option.
            if (o.value && equalsForm && word.rfind(form + "=", 0) == 0) {
                inlineValue = true;
                return &o;
            }
        }
    }
    return nullptr;
}

void Usage(std::FILE* out) {
    std::fprintf(out, "usage: orvanex                 open the measurement window\n");
    std::fprintf(out, "       orvanex %-15s %s\n", "FILE.orx",
                 "open the window with a data file, as Open does");
    std::fprintf(out, "       orvanex [FILE.orx] --overlay A.orx [B.orx ...]\n"
                      "                               draw saved measurements under it, as\n"
                      "                               Add overlay does\n");
    // The command lines come from the table itself, so a new subcommand appears here without a
    // change to this text.
    for (const Subcommand& s : Subcommands())
        std::fprintf(out, "       orvanex %-15s %s\n", s.name, s.summary);
    std::fprintf(out, "       orvanex --instrument ADDRESS [COMMAND ...]\n"
                      "                               measure on a SCPI source-measure unit:\n"
                      "                               scpi+tcp://HOST[:PORT] (port 5025),\n"
                      "                               scpi+serial:///dev/ttyUSB0?baud=9600\n");
    std::fprintf(out, "       orvanex --help          show this text\n");
    std::fprintf(out, "       orvanex --version       show the program's version\n");
    std::fprintf(out, "orvanex COMMAND --help shows what a command takes.\n");
    std::fputs("The window also takes Qt's own options, e.g. -platform NAME, -style NAME.\n"
               "\n"
               "Exit status: 0 done; 1 the window could not start, or --help or --version\n"
               "not written; 2 an unknown command or option. Each command's help lists its\n"
               "own; 141 is the status of info, export and the helps when the reader of the\n"
               "standard output closed it early (\"| head\"), which is not told.\n"
               "\n"
               "Environment:\n"
               "  ORVANEX_INSTRUMENT the address of a SCPI unit, as --instrument takes it\n"
               "  ORVANEX_SCPI_DIALECTS  a file of further SCPI dialects\n"
               "  ORVANEX_DRIVER     the instrument's driver library (else the simulator)\n"
               "  ORVANEX_SIMULATOR  the simulated instrument's configuration file\n"
               "  XDG_STATE_HOME     the run journals' folder is $XDG_STATE_HOME/orvanex,\n"
               "                     else $HOME/.local/state/orvanex\n"
               "  XDG_RUNTIME_DIR    the instrument's locks are in\n"
               "                     $XDG_RUNTIME_DIR/orvanex-instrument, else\n"
               "                     /tmp/orvanex-instrument-UID\n"
               "  XDG_CONFIG_HOME    window.conf (the window's size and place) is in\n"
               "                     $XDG_CONFIG_HOME/orvanex, else $HOME/.config/orvanex\n"
               "  COLUMNS            the width of run's progress line\n"
               "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens\n"
               "\n"
               "Files: orvanex.ini (the methods) and kvel.cal (the calibration) in the\n"
               "current directory; the journals, locks and window.conf above.\n",
               out);
}

// A refusal of the dispatcher: the reason and where to look, every line
// with the program's prefix.
int Refuse(const std::string& reason) {
    // The reason goes through "%s" because it can hold a word typed by the user, whose percent
    // signs must not act as a format.
    std::fprintf(stderr, "orvanex: %s\n", reason.c_str());
    std::fprintf(stderr, "orvanex: orvanex --help lists the commands and options\n");
    return 2;
}

// After a help or the version: a reader that left early is not told.
int Settled(const char* prefix) {
    return HelpStatus(stdout, stderr, prefix, 1);
}

} // namespace

// Reads the words from left to right and stops at the first one it refuses; `window` may then be
// partly filled, so use it only after true. "a.orx --overlay b.orx c.orx -reverse" gives dataFile
// "a.orx", two overlays and one Qt argument.
bool SplitWindowArguments(int argc, char** argv, WindowArguments& window, std::string& error) {
    window = WindowArguments{};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        bool inlineValue = false;
        if (const QtOption* qt =
                word.size() > 1 && word[0] == '-' ? FindQtOption(word, inlineValue) : nullptr) {
            // Qt's options are looked for first, since the check for a leading "-" further down
            // would refuse them. Taking the value along also keeps "-title x.orx" from opening
            // x.orx.
            window.qtArguments.push_back(word);
            if (qt->value && !inlineValue) {
                if (i + 1 >= argc) {
                    error = std::string(qt->name) + " needs a value";
                    return false;
                }
                window.qtArguments.push_back(argv[++i]);
            }
            continue;
        }
        if (word.empty()) {
            error = "an empty word names no data file";
            return false;
        }
        if (word == "--overlay") {
            // One or more data files follow, up to the next option.
            const std::size_t before = window.overlays.size();
            // A word that is no data file ends the list without an error here; the main loop then
            // judges it. Every data file directly after --overlay belongs to the overlays, so the
            // file to open stands before it or behind a later option.
            while (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0' &&
                   NamesDataFile(argv[i + 1]))
                window.overlays.push_back(argv[++i]);
            // Compared with the count before, not with zero, because --overlay may be given more
            // than once and each one needs a file of its own.
            if (window.overlays.size() == before) {
                error = "--overlay needs one or more data files (*.orx)";
                return false;
            }
            continue;
        }
        // A leading "-" always means an option, so a file called "-x.orx" has to be written
        // "./-x.orx".
        if (word[0] == '-' || !NamesDataFile(word)) {
            error = (word[0] == '-' ? "unknown option \"" : "unknown command \"") +
                    TextForMessage(word) + "\"";
            return false;
        }
        if (!window.dataFile.empty()) {
            error = "one data file at a time";
            return false;
        }
        window.dataFile = word;
    }
    return true;
}

// Each pass of the loop removes one --instrument from argv, and a later address replaces an
// earlier one. The environment must be set before the first Instrument() call, because the context
// binds only once.
int DispatchCommandLine(int argc, char** argv, SubcommandContext& context,
                        int (*windowMain)(int, char**)) {
    // The instrument is chosen before the command, for the window and every
    // subcommand alike; the binding reads it from the environment.
    while (argc >= 2 && std::strncmp(argv[1], "--instrument", 12) == 0 &&
           (argv[1][12] == 0 || argv[1][12] == '=')) {
        // In "--instrument=simulator" character 12 is "=" and the address starts at 13.
        // "--instruments" has an "s" there and does not enter the loop.
        const bool joined = argv[1][12] == '=';
        if (!joined && argc < 3) return Refuse("--instrument takes an address");
        const char* address = joined ? argv[1] + 13 : argv[2];
        // A command's name taken for the address would bind nothing useful.
        if (std::strncmp(address, "scpi+", 5) != 0 && std::strcmp(address, "simulator") != 0)
            return Refuse("--instrument takes an address (scpi+tcp://HOST[:PORT], "
                          "scpi+serial:///DEVICE or simulator), not \"" +
                          TextForMessage(address) + "\"");
        ::setenv("ORVANEX_INSTRUMENT", address, 1);
        // The words behind move down together with the null pointer that ends argv. With "orvanex
        // --instrument A run", argc is 4 and two words go: "run" moves to argv[1], the null to
        // argv[2], and argc becomes 2.
        const int taken = joined ? 1 : 2;
        // argv[0] stays: the window and Qt take it as the program's name.
        for (int i = 1; i + taken <= argc; ++i)
            argv[i] = argv[i + taken];
        argc -= taken;
    }
    if (argc < 2) return windowMain(argc, argv);
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        Usage(stdout);
        return Settled("orvanex: ");
    }
    if (std::strcmp(word, "--version") == 0 || std::strcmp(word, "-V") == 0) {
        if (argc > 2) return Refuse(std::string(word) + " takes nothing after it");
        std::printf("orvanex %s\n", ProgramVersion());
        return Settled("orvanex: ");
    }
    for (const Subcommand& s : Subcommands())
        if (std::strcmp(word, s.name) == 0) {
            // A failure the subcommand reported itself is not told twice.
            const int status = s.main(argc - 1, argv + 1, context);
            const std::string prefix = std::string("orvanex ") + s.name + ": ";
            // Only a status of 0 is checked against the output and can become 1; any other,
            // ExitReaderGone included, is passed on unchanged.
            return status == 0 && !StandardOutputWritten(stdout, stderr, prefix.c_str()) ? 1
                                                                                         : status;
        }
    // The parsed parts are dropped on return; this call serves only to accept or refuse the words.
    WindowArguments window;
    std::string error;
    if (!SplitWindowArguments(argc, argv, window, error)) return Refuse(error);
    // Qt's options go to the window as they were written; Qt takes them out
    // before the window looks for its data file.
    return windowMain(argc, argv);
}

// The result depends on the data file alone: notices from the start are printed but do not make it
// false, and a file that was read can still have a message. The calibration table is local and
// ends with this call.
bool OpenAsTheWindowAtStart(Document& doc, const std::string& dataFile, const char* prefix,
                            std::FILE* err) {
    CalibrationTable calibration;
    for (const std::string& notice : StartDocument(doc, calibration))
        std::fprintf(err, "%s%s\n", prefix, notice.c_str());
    const FileResult read = LoadDataFile(doc, dataFile);
    if (!read.message.empty()) std::fprintf(err, "%s%s\n", prefix, read.message.c_str());
    return read.ok();
}

void PrefixedMessages::ShowMessage(int number) {
    // A number without a text prints nothing. The prefix is kept as a pointer, so the caller's
    // string must outlive this object.
    if (const char* text = MessageText(number)) std::fprintf(err_, "%s%s\n", prefix_, text);
}

} // namespace orvanex
