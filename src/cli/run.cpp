#include "cli/run.h"

#include "acquisition/calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "app/ids.h"
#include "app/parameter_rules.h"
#include "app/startup.h"
#include "cli/options.h"
#include "cli/process_signals.h"
#include "cli/subcommand.h"
#include "driver/driver.h"
#include "files/calibration_file.h"
#include "files/data_file.h"
#include "files/file_checks.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/period_rules.h"
#include "model/units.h"
#include "model/utf8.h"
#include "platform/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanex {

namespace {

// The help but its option lines.
const char* const RunHelpHead =
    "usage: orvanex run [options]\n"
    "\n"
    "Runs a measurement on the instrument without the window. It starts from the\n"
    "method the window would start with (orvanex.ini and kvel.cal in the current\n"
    "directory, or the defaults) and changes only what the options give; values\n"
    "are checked as in the Measurement parameters dialog.\n"
    "\n";
const char* const RunHelpTail =
    "\n"
    "Each option may be given once. Without --out, --txt and --stream the text\n"
    "export goes to standard output. Every file named is checked before the\n"
    "instrument is claimed. Standard error names the calibration file the run\n"
    "measures with, or says that there is none and the instrument's default\n"
    "constants apply. Progress is shown on standard error. Ctrl-C, SIGTERM\n"
    "or SIGHUP ends the run after the point in hand, as Escape does in the window;\n"
    "the points measured are kept and written. When the instrument does not\n"
    "answer, a second Ctrl-C (or 3 s after SIGTERM or SIGHUP) ends the program\n"
    "without it, writing the points measured so far. A driver call that has not\n"
    "returned after 10 periods and 5 s ends the program the same way, naming the\n"
    "call (time the program itself was stopped does not count).\n"
    "\n"
    "A point is late when its averaging window closed more than one period after\n"
    "its time, or held under a quarter of the conversions a period allows (the\n"
    "program was stopped, the computer suspended or too busy). Late points are\n"
    "kept with the values measured then; like points with a reading at the\n"
    "input's full scale they are counted, warned about, and noted in a line below\n"
    "the date line of the description (orvanex info --json reports the counts).\n"
    "\n"
    "While it measures, the run keeps a journal of its points; it is deleted once\n"
    "every file asked for was written. When one could not be written, the\n"
    "measurement is kept in a new file orvanex-unsaved-DATE-TIME.orx in the\n"
    "current directory, else in TMPDIR, and the journal stays for \"orvanex\n"
    "recover\"; standard error says which of them holds how many points. A\n"
    "journal that cannot be written is warned about at once.\n"
    "\n"
    "Environment:\n"
    "  ORVANEX_SIMULATOR    configuration file of the built-in simulated instrument\n"
    "  ORVANEX_DRIVER       driver library of the instrument, used in place of the\n"
    "                       simulator\n"
    "  XDG_STATE_HOME       journals go to $XDG_STATE_HOME/orvanex (an absolute\n"
    "                       path), else to $HOME/.local/state/orvanex\n"
    "  XDG_RUNTIME_DIR      the simulator's ownership locks go to\n"
    "                       $XDG_RUNTIME_DIR/orvanex-instrument, else to\n"
    "                       /tmp/orvanex-instrument-UID\n"
    "  TMPDIR               where a measurement is kept when neither the file named\n"
    "                       nor the current directory can take it (else /tmp)\n"
    "  COLUMNS              width of the progress line when the terminal does not\n"
    "                       tell it\n"
    "\n"
    "Exit status:\n"
    "  0  done: every point scheduled was measured and every output written\n"
    "  1  a file or the standard output could not be written (standard error says\n"
    "     where the measurement was kept)\n"
    "  2  an option or value was refused, or the data file exists without --force;\n"
    "     nothing was measured\n"
    "  3  the instrument could not be claimed\n"
    "  4  the instrument stopped answering or its clock stood still (the points\n"
    "     measured were written)\n"
    "  5  stopped by Ctrl-C, SIGTERM or SIGHUP (the points measured were written)\n"
    "  6  the standard output of --stream was closed before the last point (a pipe\n"
    "     whose reader ended); every file named was written in full\n"
    "Of 1, 4, 5 and 6 the first that applies is given.\n";

// Every option of "orvanex run", once, with its help line, in the help's
// order.
void DeclareRunOptions(CommandLineOptions& options, RunArguments& args) {
    options
        .Value("--method", "N", args.method,
               "start from method N of orvanex.ini (1 is the first;\n"
               "orvanex info --json lists their names)")
        .Value("--program", "TEXT", args.program,
               "current program, e.g. \"LEVEL(100,2); OPEN(1);\"; what\n"
               "the program's rules skip or read as 0 is warned about")
        .Value("--period", "MS", args.periodMs, "measurement period in milliseconds")
        .Pair("--current", "MIN MAX", args.currentMin, args.currentMax,
              "current axis, e.g. -500 \"500 nA\" (program values are\n"
              "in its unit)")
        .Pair("--potential", "MIN MAX", args.potentialMin, args.potentialMax,
              "potential axis, e.g. -500 \"500 mV\"")
        .Value("--electrodes", "N", args.electrodes, "connect with 2, 3 or 4 electrodes")
        .Value("--description", "TEXT", args.description,
               "description of the measurement (up to 960 characters),\n"
               "kept below the line with the run's date and time")
        .Value("--out", "FILE.orx", args.dataFile, "write the measurement data file")
        .Value("--txt", "FILE.txt", args.textFile,
               "write the text export (\"-\": to standard output)")
        .Flag("-f, --force", args.force,
              "replace a data file (--out) that exists; without it\n"
              "anything at that name is refused before anything is\n"
              "measured, and a file that appears there while the run\n"
              "measures is left as it is (--txt replaces its file)")
        .Flag("--stream", args.stream,
              "write each point to standard output as it is measured:\n"
              "time (s), current (A) and potential (V), tab-separated,\n"
              "one line per point at full precision")
        .Value("--calibration", "FILE", args.calibration,
               "measure with the constants of FILE (a calibration file\n"
               "like kvel.cal) instead of kvel.cal in the current\n"
               "directory; refused when it cannot be read")
        .HelpFlag("-h, --help", args.help, "show this text");
}

std::string RunHelp() {
    CommandLineOptions options;
    RunArguments unused;
    DeclareRunOptions(options, unused);
    return RunHelpHead + options.HelpLines(23) + RunHelpTail;
}

const std::string RunHelpText = RunHelp();

} // namespace

const char* const RunUsageText = RunHelpText.c_str();

namespace {

constexpr const char* Prefix = "orvanex run: ";

// --- record texts -------------------------------------------------------------

// A text for a record field of `capacity` characters; a refusal names what.
bool RecordText(const std::string& utf8, std::size_t capacity, const char* what,
                std::string& record, std::string& problem) {
    std::string refused;
    if (!EditTextToRecord(utf8, record, &refused)) {
        problem = std::string("the ") + what + " has characters that cannot be stored: \"" +
                  TextForMessage(refused) + "\"";
        return false;
    }
    if (record.size() > capacity) {
        problem = std::string("the ") + what + " is longer than " + std::to_string(capacity) +
                  " characters (a line break counts two)";
        return false;
    }
    return true;
}

// --- signals ------------------------------------------------------------------

// After SIGTERM or SIGHUP, how long a run that does not end is waited for;
// after a forced stop, how long the instrument is given to return.
constexpr auto TerminateGrace = std::chrono::seconds(3);
constexpr auto ForcedStopGrace = std::chrono::seconds(1);

// --- the run without a window -------------------------------------------------

class ConsoleMessages : public MessageService {
public:
    explicit ConsoleMessages(std::FILE* err) : err_(err) {}
    void ShowMessage(int number) override {
        if (const char* text = MessageText(number)) std::fprintf(err_, "%s%s\n", Prefix, text);
    }

private:
    std::FILE* err_;
};

// The window's part of a run, for a run that has none: Escape is a stop
// signal.
class ConsoleHost : public HeadlessRunHost {
public:
    bool EscapeDown() override { return StopSignals::Count() > 0; }
};

int TerminalWidth(std::FILE* err) {
    winsize size{};
    if (ioctl(fileno(err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

std::string StampForFileName() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// "cannot write "a.orx": the disk is full", from a writer's result.
std::string WriteFailureText(const std::string& path, const FileResult& result) {
    const std::string head = "cannot write \"" + TextForMessage(path) + "\": ";
    if (result.status == FileStatus::NoSpace) return head + "the disk is full";
    std::string reason = result.message;
    // The writers' texts name the file themselves ("Cannot write "x": why.").
    const std::string named = "Cannot write \"" + TextForMessage(path) + "\": ";
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return head + (reason.empty() ? "the disk is full" : reason);
}

// Where a measurement goes whose files could not be written: the current
// directory, then the temporary one.
std::vector<std::string> RescueDirectories() {
    std::vector<std::string> dirs;
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& dir :
         {CurrentDirectory(), std::string(tmp && tmp[0] == '/' ? tmp : "/tmp")}) {
        if (dir.empty()) continue;
        if (std::none_of(dirs.begin(), dirs.end(),
                         [&](const std::string& d) { return SamePath(d, dir); }))
            dirs.push_back(dir);
    }
    return dirs;
}

// Keeps a measurement whose requested file could not be written, in a file
// of its own: a name already taken (another run that ended in the same
// second) gets a number, so no file is ever replaced. Returns the file, or
// empty with `failures` saying why each directory could not take it.
std::string RescueData(const Document& doc, std::vector<std::string>& failures) {
    const std::string stem = "orvanex-unsaved-" + StampForFileName();
    for (const std::string& dir : RescueDirectories()) {
        FileResult last;
        std::string path;
        for (int n = 1; n <= 1000; ++n) {
            path = JoinPath(dir, stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".orx");
            bool taken = false;
            last = WriteNewDataFile(path, doc.Current, doc.Data, &taken);
            if (last.ok()) return path;
            if (!taken) break;
        }
        failures.push_back(WriteFailureText(path, last));
    }
    return {};
}

// Where the text export goes: a file, the standard output, or nowhere.
std::string TextExportTarget(const RunArguments& args) {
    if (args.textFile) return *args.textFile;
    if (!args.dataFile && !args.stream) return StandardOutputName;
    return {};
}

// The data file of the run. Without --force it is made as a new file, so
// that one that appeared while the run measured is not replaced either;
// `taken` says so.
FileResult WriteOutputDataFile(const Document& doc, const std::string& path, bool force,
                               bool& taken) {
    taken = false;
    if (force) return WriteDataFile(path, doc.Current, doc.Data);
    return WriteNewDataFile(path, doc.Current, doc.Data, &taken);
}

// What became of the measurement's outputs.
struct Outputs {
    int status = RunExitOk; // RunExitOk, RunExitFileError or RunExitStreamClosed
    // Every file named by --out and --txt (and "-" for the text export) was
    // written; a closed stream alone leaves this true.
    bool written = true;
    std::string rescue; // the file the measurement was kept in instead
    std::vector<std::string> rescueFailures;
};

// Writes the files asked for (the text export to `out` for "-"); a
// measurement that reached none of them is rescued. `streamed`: every point
// reached the standard output through --stream.
Outputs WriteMeasurement(Document& doc, const RunArguments& args, std::FILE* out, std::FILE* err,
                         bool streamed) {
    Outputs result;
    bool kept = false; // complete in a file, or as the only output asked for
    auto failed = [&](const std::string& text) {
        std::fprintf(err, "%s%s\n", Prefix, text.c_str());
        result.status = RunExitFileError;
        result.written = false;
    };
    if (args.dataFile) {
        bool taken = false;
        const FileResult saved = WriteOutputDataFile(doc, *args.dataFile, args.force, taken);
        if (saved.ok())
            kept = true;
        else if (taken)
            failed("\"" + TextForMessage(*args.dataFile) +
                   "\" was made by another program while the run measured: it is left as it is");
        else
            failed(WriteFailureText(*args.dataFile, saved));
    }
    const std::string text = TextExportTarget(args);
    if (text == StandardOutputName) {
        // A closed pipe or a full disk is a write error like any other: a
        // run whose only output this is must not lose its points.
        const std::string export_ = FormatTextExport(doc);
        errno = 0;
        if (std::fwrite(export_.data(), 1, export_.size(), out) != export_.size() ||
            std::fflush(out) != 0) {
            const int error = errno;
            failed(std::string("cannot write the text export to standard output") +
                   (error ? ": " + SystemReason(error) : std::string()));
        } else if (!args.dataFile) {
            kept = true;
        }
    } else if (!text.empty()) {
        const FileResult exported = ExportText(doc, text);
        if (exported.ok()) {
            if (!args.dataFile) kept = true;
        } else {
            failed(WriteFailureText(text, exported));
        }
    }
    if (args.stream && !streamed) {
        if (args.dataFile || !text.empty()) {
            // The files have every point; the reader only stopped reading.
            std::fprintf(err,
                         "%sthe standard output was closed before the last point: the stream "
                         "ended early\n",
                         Prefix);
            if (result.status == RunExitOk) result.status = RunExitStreamClosed;
        } else {
            // The stream was the only output: its points are not anywhere else.
            failed("not every point reached the standard output");
        }
    } else if (args.stream && !args.dataFile && text.empty()) {
        kept = true;
    }
    if (result.status == RunExitFileError && !kept) {
        result.rescue = RescueData(doc, result.rescueFailures);
        if (!result.rescue.empty())
            std::fprintf(err, "%sthe measurement was kept in \"%s\"\n", Prefix,
                         TextForMessage(result.rescue).c_str());
    }
    return result;
}

// After a file could not be written: which copies of the `done` points
// measured there are, each with what it holds, and what is lost. The
// journal goes when it holds none of them (only its name while `following`:
// its writer may still be at work).
void TellWhatWasKept(const Outputs& outputs, RunJournal& journal, int done, bool following,
                     std::FILE* err) {
    if (outputs.rescue.empty()) {
        std::string why;
        for (const std::string& failure : outputs.rescueFailures)
            why += (why.empty() ? ": " : "; ") + failure;
        std::fprintf(err, "%sthe measurement could not be kept in any file%s\n", Prefix,
                     why.c_str());
    }
    int inJournal = 0;
    if (journal.Held()) {
        inJournal = int(std::min<std::uint32_t>(journal.PointsWritten(), std::uint32_t(done)));
        const std::string name = TextForMessage(journal.Path());
        if (inJournal == 0) {
            std::fprintf(err, "%sthe journal \"%s\" could keep none of the points: it is deleted\n",
                         Prefix, name.c_str());
            if (following)
                ::unlink(journal.Path().c_str());
            else
                journal.Discard();
        } else if (inJournal == done) {
            std::fprintf(err,
                         "%sthe journal \"%s\" keeps the measurement, all %d points (orvanex "
                         "recover)\n",
                         Prefix, name.c_str(), done);
        } else {
            std::fprintf(err,
                         "%sthe journal \"%s\" keeps only the first %d of the %d points "
                         "measured (orvanex recover)\n",
                         Prefix, name.c_str(), inJournal, done);
        }
    }
    if (!outputs.rescue.empty() || inJournal == done) return;
    if (inJournal == 0)
        std::fprintf(err, "%sthe %d points measured are lost\n", Prefix, done);
    else
        std::fprintf(err, "%sthe last %d of the %d points measured are lost\n", Prefix,
                     done - inJournal, done);
}

// "-5" to "5 uA", with a hint when a unit is written in a way the axis
// parser does not read.
std::string AxisDetail(UnitFamily family, const std::optional<std::string>& min,
                       const std::optional<std::string>& max) {
    std::string detail = "\"" + TextForMessage(min.value_or("")) + "\" to \"" +
                         TextForMessage(max.value_or("")) + "\"";
    for (const std::optional<std::string>* text : {&min, &max})
        if (const std::string hint = UnitHint(family, text->value_or("")); !hint.empty()) {
            detail += "; " + hint;
            break;
        }
    return detail;
}

// The instrument's hang for a message line: "the instrument did not answer
// AdcReadRaw for 5.1 s".
std::string HangText(const DriverHangWatch& hang, double period) {
    std::string text = DriverHangText(hang.Call(), DriverHangLimit(period));
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Looks at the driver call in hand; true once it has not returned for the
// run's bound. A look that came much later than asked was delayed by this
// program not running, which counts no more than one tick.
bool InstrumentHangs(const MeasurementRun& run, DriverHangWatch& hang, double period,
                     std::chrono::steady_clock::time_point& lastLook,
                     std::chrono::steady_clock::duration tick) {
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::min(now - lastLook, 2 * tick);
    lastLook = now;
    return hang.Look(run.CallWatch(), std::chrono::duration<double>(since).count()) >=
           DriverHangLimit(period);
}

// The once-per-run warnings about the points: late, at the input's full scale.
void PrintPointWarnings(const std::vector<std::string>& warnings, std::FILE* err) {
    for (const std::string& text : warnings)
        if (!text.empty()) std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());
}

// A measurement that ends without its run's Finish: the note and warnings
// of the points it keeps.
void NotePoints(Document& snapshot, const MeasurementRun& run, int done, std::FILE* err) {
    RunNote note = run.Note();
    note.measured = done;
    std::string description = snapshot.Current.Description.str();
    if (AddRunNote(description, note)) snapshot.Current.Description.Set(description);
    PrintPointWarnings({LatePointsText(note.late, done, run.FirstLatePoint(), run.LastLatePoint()),
                        OverRangePointsText(note.overRange, done)},
                       err);
}

// --calibration: a file in place of kvel.cal of the current directory.
StartupFiles RunStartupFiles(const RunArguments& args) {
    StartupFiles files;
    if (args.calibration) files.calibrationFile = *args.calibration;
    return files;
}

// A calibration file named explicitly that cannot be used refuses the run;
// the defaults would measure silently wrong.
std::string RunCalibrationRefusal(const RunArguments& args, const StartupCalibration& found) {
    if (!args.calibration) return {};
    if (args.calibration->empty()) return "--calibration names no file";
    return CalibrationFileRefusal(found);
}

// Writes points [from, to) of `doc` as stream lines; false once a write failed.
bool StreamPoints(const Document& doc, int& from, int to, std::FILE* out) {
    bool ok = true;
    for (; from < to; ++from) {
        const std::string line = StreamLine(doc.Data[std::size_t(from)]);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size() && ok;
    }
    return std::fflush(out) == 0 && ok;
}

} // namespace

bool ParseRunArguments(const std::vector<std::string>& words, RunArguments& args,
                       std::string& error) {
    CommandLineOptions options;
    DeclareRunOptions(options, args);
    return options.Parse(words, error);
}

RunSetup ApplyRunArguments(Document& doc, const RunArguments& args) {
    RunSetup setup;
    auto refuse = [&](int message, const std::string& detail = {}) {
        std::string text = MessageText(message);
        if (!detail.empty()) text += " (" + detail + ")";
        setup.refused.push_back(text);
    };

    if (args.method) {
        // As the Method menu selects it; the other options then change it.
        long n = 0;
        MethodList& list = doc.Methods;
        if (ParseWholeNumber(*args.method, n) && n >= 1 && n <= long(list.MethodCount) + 1) {
            list.CurrentMethod = std::uint8_t(n - 1);
            doc.Current = list.Methods[list.CurrentMethod];
            ParseAxes(doc);
            CompileProgram(doc);
        } else {
            setup.refused.push_back("--method takes a method number from 1 to " +
                                    std::to_string(list.MethodCount + 1) + " (orvanex.ini has " +
                                    std::to_string(list.MethodCount + 1) + "), not \"" +
                                    TextForMessage(*args.method) + "\"");
        }
    }

    if (args.periodMs) {
        double seconds = 0;
        if (ParsePeriodMs(*args.periodMs, seconds))
            doc.Current.Period = seconds;
        else
            refuse(ids::MsgInvalidPeriod, "\"" + TextForMessage(*args.periodMs) + "\" ms");
    }
    bool currentAccepted = false;
    if (args.currentMin || args.currentMax) {
        currentAccepted =
            AcceptCurrentAxis(doc, args.currentMin.value_or(""), args.currentMax.value_or(""));
        if (!currentAccepted)
            refuse(ids::MsgInvalidCurrentAxis,
                   AxisDetail(UnitFamily::Current, args.currentMin, args.currentMax));
    }
    if (args.potentialMin || args.potentialMax) {
        if (!AcceptPotentialAxis(doc, args.potentialMin.value_or(""),
                                 args.potentialMax.value_or("")))
            refuse(ids::MsgInvalidPotentialAxis,
                   AxisDetail(UnitFamily::Potential, args.potentialMin, args.potentialMax));
    }
    bool compiled = false;
    if (args.program) {
        std::string record, problem;
        if (!RecordText(*args.program, MaxProgramChars, "program", record, problem)) {
            refuse(ids::MsgProgramError, problem);
        } else if (CheckProgramText(record) == ProgramCheck::TooManyStatements) {
            refuse(ids::MsgProgramError,
                   "more than " + std::to_string(MaxProgramStatements) + " statements");
        } else {
            doc.Current.ProgramText.Set(record);
            CompileProgram(doc);
            SetTimeAxisToProgram(doc);
            compiled = true;
            for (const std::string& text : ProgramWarnings(record))
                setup.warnings.push_back(text);
        }
    }
    // The program's values are read in the current axis unit.
    if (currentAccepted && !compiled) CompileProgram(doc);

    if (args.electrodes) {
        // The connections of the Options menu; whether the device offers the
        // one chosen is checked when the run begins.
        long n = 0;
        if (ParseWholeNumber(*args.electrodes, n) && n >= ids::FewestElectrodes &&
            n <= ids::MostElectrodes)
            doc.Config.Electrodes = std::uint8_t(n);
        else
            refuse(ids::MsgElectrodesError,
                   "\"" + TextForMessage(*args.electrodes) + "\"; 2, 3 or 4 electrodes");
    }

    if (args.description) {
        // The text goes below the line the run stamps, so none of it is replaced.
        std::string record, problem;
        if (RecordText(*args.description, MaxDescriptionTextChars, "description", record, problem))
            doc.Current.Description.Set(std::string(DescriptionFirstLine) + "\r\n" + record);
        else
            setup.refused.push_back(problem);
    }

    if (ScheduleIsCut(doc.Current.ProgramText.str(), doc.Current.Period))
        setup.warnings.push_back(MessageText(ids::MsgTooManyPoints));
    return setup;
}

std::vector<std::string> OutputRefusals(const RunArguments& args) {
    std::vector<std::string> refused;
    auto check = [&](const char* option, const std::optional<std::string>& file) {
        if (!file) return;
        if (file->empty()) {
            refused.push_back(std::string(option) + " names no file");
        } else if (*file == StandardOutputName) {
            if (std::string(option) == "--out")
                refused.push_back("--out - : the data file is not written to standard output "
                                  "(--txt - writes the text export there)");
        } else if (std::string problem = OutputProblem(*file); !problem.empty()) {
            refused.push_back("cannot write \"" + TextForMessage(*file) + "\": " + problem);
        } else if (struct stat st{}; std::string(option) == "--out" && !args.force &&
                                     ::lstat(file->c_str(), &st) == 0) {
            // It may hold another measurement; a dangling link counts too.
            refused.push_back("\"" + TextForMessage(*file) +
                              "\" exists: give --force (-f) to replace it");
        }
    };
    check("--out", args.dataFile);
    check("--txt", args.textFile);
    if (args.dataFile && args.textFile && !args.dataFile->empty() &&
        *args.textFile != StandardOutputName && SamePath(*args.dataFile, *args.textFile))
        refused.push_back("--out and --txt name the same file");
    if (args.stream && args.textFile && *args.textFile == StandardOutputName)
        refused.push_back("--stream and --txt - would both write to standard output");
    return refused;
}

std::string StreamLine(const MeasuredPoint& point) {
    char text[128];
    char* end = text;
    for (double v : {point.Time, point.Current, point.Potential}) {
        // The shortest text that reads back as the same double, in any locale.
        end = std::to_chars(end, text + sizeof text - 2, v).ptr;
        *end++ = '\t';
    }
    end[-1] = '\n';
    return std::string(text, end);
}

std::string ClockText(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const long total = long(std::lround(std::min(seconds, 1e9)));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::string ProgressLine(int done, int total, double elapsedSeconds, double remainingSeconds,
                         int width) {
    // The count takes the width of the total, so the bar keeps its length.
    const int digits = int(std::to_string(total).size());
    char counts[96];
    std::snprintf(counts, sizeof counts, "  %*d/%d points  %s elapsed  %s left", digits, done,
                  total, ClockText(elapsedSeconds).c_str(), ClockText(remainingSeconds).c_str());
    const int bar = std::clamp(width - 1 - int(std::char_traits<char>::length(counts)) - 2, 0, 50);
    std::string line;
    if (bar >= 5) {
        const int filled =
            total > 0 ? int(std::int64_t(bar) * std::clamp(done, 0, total) / total) : 0;
        line = "[" + std::string(std::size_t(filled), '#') +
               std::string(std::size_t(bar - filled), '.') + "]";
    }
    line += counts;
    if (int(line.size()) > width - 1) line.resize(std::size_t(std::max(width - 1, 0)));
    return line;
}

int RunSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                  std::FILE* err) {
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    RunArguments args;
    std::string error;
    if (!ParseRunArguments(words, args, error)) {
        std::fprintf(err, "%s%s\n%stry \"orvanex run --help\"\n", Prefix, error.c_str(), Prefix);
        return RunExitRefused;
    }
    if (args.help) {
        // The text is longer than the stream's buffer: a write can fail
        // within fputs, and its reason is told from there.
        errno = 0;
        if (std::fputs(RunUsageText, out) == EOF) {
            const int error = errno;
            // A reader that left early ("| head") is not told, as for the other helps.
            if (error == EPIPE) return ExitReaderGone;
            std::fprintf(err, "%scannot write the standard output%s%s\n", Prefix, error ? ": " : "",
                         error ? SystemReason(error).c_str() : "");
            return RunExitFileError;
        }
        return HelpStatus(out, err, Prefix, RunExitFileError);
    }

    // The document the window starts with.
    Document doc;
    CalibrationTable calibration;
    StartupCalibration calibrationFound;
    for (const std::string& notice :
         StartDocument(doc, calibration, RunStartupFiles(args), &calibrationFound))
        std::fprintf(err, "%s%s\n", Prefix, notice.c_str());

    RunSetup setup = ApplyRunArguments(doc, args);
    std::vector<std::string> refused = setup.refused;
    if (std::string text = RunCalibrationRefusal(args, calibrationFound); !text.empty())
        refused.push_back(text);
    for (const std::string& text : OutputRefusals(args))
        refused.push_back(text);
    {
        Points planned;
        if (BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period,
                          doc.CurrentAxis.UnitFactor, planned) == 0)
            refused.push_back("the program schedules no point at this period: nothing to measure");
    }
    for (const std::string& text : setup.warnings)
        std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());
    if (!refused.empty()) {
        for (const std::string& text : refused)
            std::fprintf(err, "%s%s\n", Prefix, text.c_str());
        return RunExitRefused;
    }

    std::fprintf(err, "%s%s\n", Prefix, CalibrationInUseText(calibrationFound).c_str());
    Driver& driver = context.Instrument();
    const std::string& binding = context.BindingMessage();
    if (!binding.empty()) std::fprintf(err, "%s%s\n", Prefix, binding.c_str());
    ConsoleMessages messages(err);
    DeviceLink devices(driver, messages, ProgramTitle);
    ConsoleHost host;
    MeasurementRun run(doc, devices, calibration, host);
    run.SetLiveDrawPeriod(std::numeric_limits<double>::infinity());
    // Kept until everything asked for is written; a kill or a crash leaves
    // it for "orvanex recover".
    RunJournal journal;
    run.SetJournal(&journal);

    const double period = doc.Current.Period;
    StopSignals signals;
    // The instrument is opened and measured on a thread of its own: a driver
    // call that never returns then cannot keep the program from ending with
    // what was measured.
    std::mutex mutex;
    std::condition_variable ended;
    bool opened = false, begun = false, measured = false;
    Document shell; // the document as the run began, without its points
    std::thread worker([&] {
        const bool ok = run.Begin();
        Document copy;
        if (ok) {
            copy = doc;
            copy.Data.clear();
        }
        std::unique_lock lock(mutex);
        opened = true;
        begun = ok;
        shell = std::move(copy);
        ended.notify_all();
        lock.unlock();
        if (ok) run.Measure();
        lock.lock();
        measured = true;
        ended.notify_all();
    });

    const bool terminal = isatty(fileno(err)) != 0;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    int total = 0;
    bool announced = false, hinted = false, forced = false, givenUp = false, hung = false;
    DriverHangWatch hang;
    auto lastLook = std::chrono::steady_clock::now();
    // A journal that fails is told when it fails: the user may still save
    // the run by other means, or stop it.
    bool journalTold = false;
    auto tellJournalProblem = [&] {
        if (journalTold) return;
        const std::string problem = journal.Problem();
        if (problem.empty()) return;
        journalTold = true;
        std::fprintf(err, "%s%swarning: %s\n", terminal ? "\r\033[K" : "", Prefix, problem.c_str());
    };
    std::chrono::steady_clock::time_point stopAt, forcedAt;
    // --stream: the points written so far, and whether every write reached it.
    int streamed = 0;
    bool streamOk = true;
    auto stream = [&](const Document& from, int to) {
        if (args.stream && streamOk) streamOk = StreamPoints(from, streamed, to, out);
    };
    // A watched run is looked at often enough that each point is written
    // soon after it was measured.
    const auto tick =
        args.stream ? std::chrono::duration_cast<std::chrono::milliseconds>(std::clamp(
                          std::chrono::duration<double>(period / 2),
                          std::chrono::duration<double>(0.005), std::chrono::duration<double>(0.1)))
                    : std::chrono::milliseconds(100);
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, tick, [&] { return measured; })) {
            const auto now = std::chrono::steady_clock::now();
            const int signals = StopSignals::Count();
            if (signals > 0 && !announced) {
                announced = true;
                stopAt = now;
                std::fprintf(err, "%s%sstopping after the point in hand\n",
                             terminal ? "\r\033[K" : "", Prefix);
            }
            if (announced && !forced) {
                const bool interrupt = StopSignals::First() == SIGINT;
                if (signals >= 2 || (!interrupt && now - stopAt >= TerminateGrace)) {
                    forced = true;
                    forcedAt = now;
                } else if (interrupt && !hinted &&
                           now - stopAt >= std::chrono::duration<double>(period + 1)) {
                    hinted = true;
                    std::fprintf(err,
                                 "%s%sthe instrument has not answered; Ctrl-C again ends the "
                                 "program without it, keeping the points measured\n",
                                 terminal ? "\r\033[K" : "", Prefix);
                }
            }
            // Asked again each time: a request made while the run was
            // being opened would be forgotten when it begins.
            if (announced && begun) run.RequestStop();
            if (forced && begun) run.RequestStopNow();
            if (forced && now - forcedAt >= ForcedStopGrace) {
                givenUp = true;
                break;
            }
            if (InstrumentHangs(run, hang, period, lastLook, tick)) {
                givenUp = hung = true;
                break;
            }
            tellJournalProblem();
            if (opened && begun) {
                total = doc.ScheduledPointCount;
                // Published points are final; the run writes only later ones.
                stream(doc, run.MeasuredCount());
            }
            if (terminal && opened && begun) {
                const int done = run.MeasuredCount();
                std::fprintf(err, "\r%s\033[K",
                             ProgressLine(done, total, elapsed(), (total - done) * period,
                                          TerminalWidth(err))
                                 .c_str());
                std::fflush(err);
            }
        }
    }
    if (givenUp) {
        // The measuring thread is left where it hangs: the points it has
        // published are final, and the rest of the document was copied when
        // the run began. The program ends from here without waiting for it.
        if (terminal) std::fputs("\r\033[K", err);
        std::unique_lock lock(mutex);
        if (!opened || !begun) {
            std::fprintf(err, "%s%s while it was opened: nothing was measured; ending without it\n",
                         Prefix,
                         hung ? HangText(hang, period).c_str() : "the instrument did not answer");
            std::fflush(err);
            std::_Exit(RunExitInstrumentFault);
        }
        Document snapshot = std::move(shell);
        lock.unlock();
        const int done = run.MeasuredCount();
        snapshot.Data.assign(doc.Data.begin(), doc.Data.begin() + done);
        snapshot.DataModified = done > 0;
        std::fprintf(err,
                     "%s%s: ending without it after %d of %d points measured (the instrument "
                     "is left as it is)\n",
                     Prefix,
                     hung ? HangText(hang, period).c_str() : "the instrument did not answer", done,
                     int(doc.ScheduledPointCount));
        NotePoints(snapshot, run, done, err);
        stream(snapshot, done);
        tellJournalProblem();
        const Outputs outputs = WriteMeasurement(snapshot, args, out, err, streamOk);
        // The journal's writer may still follow the hung run: only its name
        // goes, once the files have every point (or there were none).
        if (outputs.written || done == 0) {
            if (journal.Held()) ::unlink(journal.Path().c_str());
        } else {
            // What it holds is counted once it has caught up with the run.
            for (int k = 0; k < 200 && journal.Held() && int(journal.PointsWritten()) < done &&
                            journal.Problem().empty();
                 ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            TellWhatWasKept(outputs, journal, done, true, err);
        }
        std::fflush(out);
        std::fflush(err);
        std::_Exit(outputs.status == RunExitFileError ? RunExitFileError : RunExitInstrumentFault);
    }
    worker.join();
    if (!begun) {
        if (run.DeviceProblem().empty()) return RunExitNoDevices;
        std::fprintf(err, "%s%s\n", Prefix, run.DeviceProblem().c_str());
        return RunExitRefused;
    }
    run.Finish();
    total = doc.ScheduledPointCount;
    stream(doc, int(doc.Data.size()));

    const int done = int(doc.Data.size());
    if (terminal) std::fputs("\r\033[K", err);
    std::fprintf(err, "%s%s%d of %d points measured in %s\n", Prefix,
                 done < total ? "stopped: " : "", done, total, ClockText(elapsed()).c_str());
    const bool stalled = run.End() == RunEnd::ClockStalled;
    if (stalled) std::fprintf(err, "%s%s\n", Prefix, run.EndProblem().c_str());
    if (!run.DeviceProblem().empty())
        std::fprintf(err, "%s%s\n", Prefix, run.DeviceProblem().c_str());
    if (const std::string text = UnstorablePotentialsText(run.UnstorablePotentials());
        !text.empty())
        std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());
    PrintPointWarnings(run.PointWarnings(), err);
    if (const std::string text = NormalPriorityNotice(run.Priority()); !text.empty())
        std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());

    tellJournalProblem();
    if (!journalTold && !run.JournalProblem().empty())
        std::fprintf(err, "%swarning: %s\n", Prefix, run.JournalProblem().c_str());
    const Outputs outputs = WriteMeasurement(doc, args, out, err, streamOk);
    if (outputs.written || done == 0)
        journal.Discard();
    else
        TellWhatWasKept(outputs, journal, done, false, err);
    if (outputs.status == RunExitFileError) return RunExitFileError;
    if (stalled) return RunExitInstrumentFault;
    if (announced || StopSignals::Count() > 0) return RunExitStopped;
    return outputs.status;
}

} // namespace orvanex
