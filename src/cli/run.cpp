/*
 * Turns the words after "orvanex run" into a checked document and starts the measurement with it.
 * RunSubcommand parses the words into RunArguments, loads the start document, lets
 * ApplyRunArguments change it and gathers the refusals; the instrument is asked for only when
 * there are none. The Apply functions share one Document and one RunSetup: a value that passes
 * goes into the document, one that does not leaves a text in the setup. Their order matters,
 * because program values are read in the unit of the current axis. The line formatters for
 * --stream and the progress display depend on nothing but their arguments.
 */
#include "cli/run.h"

#include "acquisition/calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "app/ids.h"
#include "app/parameter_rules.h"
#include "app/startup.h"
#include "cli/console_run.h"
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
#include "model/program_steps.h"
#include "model/record_io.h"
#include "model/units.h"
#include "model/utf8.h"
#include "platform/messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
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
// The exit status list below repeats the RunExit constants of run.h in words, so a code that
// changes there has to change here too. The option lines are not in this text: RunHelp puts them
// between head and tail.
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
    "The program may end a step when the potential reaches a limit (UNTIL(<E);\n"
    "or UNTIL(>E); after a LEVEL or LINEAR), repeat statements (CYCLE(N); ...\n"
    "NEXT;) and carry a safety window (WINDOW(MIN,MAX);), values in the\n"
    "potential axis's unit. Standard error tells each step's end: \"statement 2\n"
    "(cycle 3) ended at 12.34 s at -401.2 mV\"; the rest of the program then\n"
    "starts at the next period. A point outside the safety window ends the run\n"
    "at once with the circuit open, keeping the points measured, and standard\n"
    "error names the point and its value.\n"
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
    "  ORVANEX_INSTRUMENT   address of a SCPI source-measure unit (as orvanex\n"
    "                       --instrument takes it), used in place of the simulator\n"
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
    "  4  the instrument stopped answering, reported a fault or its clock stood\n"
    "     still (the points measured were written)\n"
    "  5  stopped by Ctrl-C, SIGTERM or SIGHUP (the points measured were written)\n"
    "  6  the standard output of --stream was closed before the last point (a pipe\n"
    "     whose reader ended); every file named was written in full\n"
    "  7  a point's potential lay outside the safety window (--safety or the\n"
    "     program's WINDOW): the run was ended there with the circuit open (the\n"
    "     points measured were written)\n"
    "Of 1, 4, 7, 5 and 6 the first that applies is given.\n";

// Every option of "orvanex run", once, with its help line, in the help's
// order.
void DeclareRunOptions(CommandLineOptions& options, RunArguments& args) {
    // Each call ties an option to a field of args, which must therefore outlive the parsing.
    // Values stay text here; the optional fields let the Apply functions tell an option that was
    // left out from one that was given, and the checks with the dialog's messages come later.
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
              "one line per point at full precision; for a program\n"
              "with cycles a fourth column, the cycle (\"2\", \"2.3\"\n"
              "inside two cycles, empty outside every cycle)")
        .Pair("--safety", "MIN MAX", args.safetyMin, args.safetyMax,
              "end the run, with the circuit open, at the first point\n"
              "whose potential lies outside MIN to MAX (in the\n"
              "potential axis's unit); in place of the program's\n"
              "WINDOW")
        .Value("--calibration", "FILE", args.calibration,
               "measure with the constants of FILE (a calibration file\n"
               "like kvel.cal) instead of kvel.cal in the current\n"
               "directory; refused when it cannot be read")
        .HelpFlag("-h, --help", args.help, "show this text");
}

// Builds the option lines from the same declarations that ParseRunArguments uses, so the help and
// the parser cannot drift apart. The arguments object is there only because a declaration needs
// fields to point to; nothing is parsed into it.
std::string RunHelp() {
    CommandLineOptions options;
    RunArguments unused;
    DeclareRunOptions(options, unused);
    return RunHelpHead + options.HelpLines(23) + RunHelpTail;
}

// Owns the characters that RunUsageText points to, so it has to stay above that pointer: objects
// of one source file are initialized in the order they are defined.
const std::string RunHelpText = RunHelp();

} // namespace

// Set during start-up, not at compile time, so the initializer of a global in another source file
// must not read it.
const char* const RunUsageText = RunHelpText.c_str();

namespace {

constexpr const char* Prefix = "orvanex run: ";

// --- record texts -------------------------------------------------------------

// A text for a record field of `capacity` characters; a refusal names what.
bool RecordText(const std::string& utf8, std::size_t capacity, const char* what,
                std::string& record, std::string& problem) {
    // The characters are checked first and the length second, because the capacity counts
    // characters of the converted record and not the bytes of the UTF-8 text. With a capacity of
    // 960, a text of 959 letters and one line break converts to 961 characters and is refused. The
    // caller uses the record only when the result is true.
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

// "-5" to "5 uA", with a hint when a unit is written in a way the axis
// parser does not read.
std::string AxisDetail(UnitFamily family, const std::optional<std::string>& min,
                       const std::optional<std::string>& max) {
    std::string detail = "\"" + TextForMessage(min.value_or("")) + "\" to \"" +
                         TextForMessage(max.value_or("")) + "\"";
    // Looks at MIN before MAX and stops at the first hint, so a unit misspelt in both ends is
    // explained once. The loop goes over pointers, which spares copying the two optionals.
    for (const std::optional<std::string>* text : {&min, &max})
        if (const std::string hint = UnitHint(family, text->value_or("")); !hint.empty()) {
            detail += "; " + hint;
            break;
        }
    return detail;
}

// --- the values of the parameters dialog ---------------------------------------

// A refusal with the dialog's message, and what was refused in brackets.
void Refuse(RunSetup& setup, int message, const std::string& detail = {}) {
    // Only records the refusal and lets the caller go on, so one run of the command can report
    // several wrong values together.
    std::string text = MessageText(message);
    if (!detail.empty()) text += " (" + detail + ")";
    setup.refused.push_back(text);
}

// As the Method menu selects it; the other options then change it.
void ApplyMethod(Document& doc, const std::string& method, RunSetup& setup) {
    long n = 0;
    MethodList& list = doc.Methods;
    // MethodCount is one less than the number of methods: with a MethodCount of 2 the numbers 1 to
    // 3 are taken, and 3 selects index 2. The range is checked while n is still a long, since the
    // cast to 8 bits would turn 257 into index 0.
    if (ParseWholeNumber(method, n) && n >= 1 && n <= long(list.MethodCount) + 1) {
        list.CurrentMethod = std::uint8_t(n - 1);
        doc.Current = list.Methods[list.CurrentMethod];
        // The method just copied brings its own axes and program, so what is derived from them is
        // renewed. The axes go first because compiling needs the unit of the current axis.
        ParseAxes(doc);
        CompileProgram(doc);
    } else {
        setup.refused.push_back("--method takes a method number from 1 to " +
                                std::to_string(list.MethodCount + 1) + " (orvanex.ini has " +
                                std::to_string(list.MethodCount + 1) + "), not \"" +
                                TextForMessage(method) + "\"");
    }
}

void ApplyPeriod(Document& doc, const std::string& periodMs, RunSetup& setup) {
    // The option is in milliseconds and the document in seconds, so "500" is stored as 0.5. The
    // local variable keeps a refused text from touching the period already there.
    double seconds = 0;
    if (ParsePeriodMs(periodMs, seconds))
        doc.Current.Period = seconds;
    else
        Refuse(setup, ids::MsgInvalidPeriod, "\"" + TextForMessage(periodMs) + "\" ms");
}

// The current and the potential axis; true when a current axis was taken.
bool ApplyAxes(Document& doc, const RunArguments& args, RunSetup& setup) {
    // Reports the current axis alone, since the program depends on its unit and has to be compiled
    // again when it changes. A refused current axis does not stop the potential axis from being
    // tried, so both can be reported.
    bool currentAccepted = false;
    if (args.currentMin || args.currentMax) {
        currentAccepted =
            AcceptCurrentAxis(doc, args.currentMin.value_or(""), args.currentMax.value_or(""));
        if (!currentAccepted)
            Refuse(setup, ids::MsgInvalidCurrentAxis,
                   AxisDetail(UnitFamily::Current, args.currentMin, args.currentMax));
    }
    if (args.potentialMin || args.potentialMax) {
        if (!AcceptPotentialAxis(doc, args.potentialMin.value_or(""),
                                 args.potentialMax.value_or("")))
            Refuse(setup, ids::MsgInvalidPotentialAxis,
                   AxisDetail(UnitFamily::Potential, args.potentialMin, args.potentialMax));
    }
    return currentAccepted;
}

// True when the program was taken (and compiled).
bool ApplyProgram(Document& doc, const std::string& program, RunSetup& setup) {
    std::string record, problem;
    if (!RecordText(program, MaxProgramChars, "program", record, problem)) {
        Refuse(setup, ids::MsgProgramError, problem);
        return false;
    }
    // Too many statements is the one result that refuses the program here. Other results pass, and
    // what ProgramWarnings finds in the text is told as a warning below. Both refusals come before
    // the document is changed, so the earlier program stays whole.
    if (CheckProgramText(record) == ProgramCheck::TooManyStatements) {
        Refuse(setup, ids::MsgProgramError,
               "more than " + std::to_string(MaxProgramStatements) + " statements");
        return false;
    }
    doc.Current.ProgramText.Set(record);
    // Compiling and fitting the time axis follow the new text at once, so that neither is left
    // describing the program it replaced.
    CompileProgram(doc);
    SetTimeAxisToProgram(doc);
    for (const std::string& text : ProgramWarnings(record))
        setup.warnings.push_back(text);
    return true;
}

// The connections of the Options menu; whether the device offers the one
// chosen is checked when the run begins.
void ApplyElectrodes(Document& doc, const std::string& electrodes, RunSetup& setup) {
    long n = 0;
    // The bounds are tested on the long, so the narrowing to 8 bits cannot change the number.
    if (ParseWholeNumber(electrodes, n) && n >= ids::FewestElectrodes && n <= ids::MostElectrodes)
        doc.Config.Electrodes = std::uint8_t(n);
    else
        Refuse(setup, ids::MsgElectrodesError,
               "\"" + TextForMessage(electrodes) + "\"; 2, 3 or 4 electrodes");
}

// The text goes below the line the run stamps, so none of it is replaced.
void ApplyDescription(Document& doc, const std::string& description, RunSetup& setup) {
    std::string record, problem;
    // The first line takes 13 characters and its line break 2, so with the longest text of 960 the
    // field holds 975, which leaves 25 of the record's 1000 for the date and time.
    if (RecordText(description, MaxDescriptionTextChars, "description", record, problem))
        doc.Current.Description.Set(std::string(DescriptionFirstLine) + "\r\n" + record);
    else
        setup.refused.push_back(problem);
}

// --calibration: a file in place of kvel.cal of the current directory.
StartupFiles RunStartupFiles(const RunArguments& args) {
    // Without the option the default name stays in place. An empty name is passed on as given and
    // refused later by RunCalibrationRefusal.
    StartupFiles files;
    if (args.calibration) files.calibrationFile = *args.calibration;
    return files;
}

// A calibration file named explicitly that cannot be used refuses the run;
// the defaults would measure silently wrong.
std::string RunCalibrationRefusal(const RunArguments& args, const StartupCalibration& found) {
    // Without --calibration there is no refusal, whatever was found for kvel.cal; RunSubcommand
    // then tells which constants apply. An empty name is caught first, so the message speaks of
    // the option and not of a file.
    if (!args.calibration) return {};
    if (args.calibration->empty()) return "--calibration names no file";
    return CalibrationFileRefusal(found);
}

// What refuses the run before the instrument is claimed: the values not
// taken, the calibration file, the outputs, an empty schedule.
std::vector<std::string> RunRefusals(const Document& doc, const RunArguments& args,
                                     const RunSetup& setup, const StartupCalibration& found) {
    // Collects every kind of refusal instead of returning at the first, so the user can correct
    // them in one go. It expects the document after ApplyRunArguments; where a value was refused,
    // the schedule is judged with the one that stayed.
    std::vector<std::string> refused = setup.refused;
    if (std::string text = RunCalibrationRefusal(args, found); !text.empty())
        refused.push_back(text);
    for (const std::string& text : OutputRefusals(args))
        refused.push_back(text);
    // Built only for the number of points; the schedule itself is dropped. A program whose
    // statements yield no point would otherwise claim the instrument and measure nothing.
    Points planned;
    if (BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period, doc.CurrentAxis.UnitFactor,
                      planned) == 0)
        refused.push_back("the program schedules no point at this period: nothing to measure");
    return refused;
}

} // namespace

bool ParseRunArguments(const std::vector<std::string>& words, RunArguments& args,
                       std::string& error) {
    CommandLineOptions options;
    // Must come before Parse, which knows no option until it is declared and writes into args
    // through the fields named there.
    DeclareRunOptions(options, args);
    return options.Parse(words, error);
}

RunSetup ApplyRunArguments(Document& doc, const RunArguments& args) {
    RunSetup setup;
    if (args.method) ApplyMethod(doc, *args.method, setup);
    if (args.periodMs) ApplyPeriod(doc, *args.periodMs, setup);
    const bool currentAccepted = ApplyAxes(doc, args, setup);
    // Comes after the axes so that new values are read in the new unit: with an axis changed from
    // uA to nA, LEVEL(100,2) means 100 nA. The result is false for a refused program too, and the
    // program that stayed is then compiled again below.
    const bool compiled = args.program && ApplyProgram(doc, *args.program, setup);
    // The program's values are read in the current axis unit.
    if (currentAccepted && !compiled) CompileProgram(doc);
    if (args.electrodes) ApplyElectrodes(doc, *args.electrodes, setup);
    if (args.description) ApplyDescription(doc, *args.description, setup);

    // Checked after the axes because the limits are in the potential axis's unit. The window
    // itself is not kept here, only the reason when it is refused.
    if (args.safetyMin || args.safetyMax) {
        std::string problem;
        if (!SafetyWindowOf(doc, args, &problem)) setup.refused.push_back(problem);
    }

    // Cycles multiply the points that the statements alone schedule.
    const std::string& text = doc.Current.ProgramText.str();
    const double uF = doc.CurrentAxis.UnitFactor, pF = doc.PotentialAxis.UnitFactor;
    // The test of the statements alone comes first and settles most of the work: expansion and
    // planning are needed only when it finds nothing cut. For example, CYCLE(10) around statements
    // worth 200 points plans 2000, which the first test does not see. A cut schedule is a warning,
    // so the run still goes ahead.
    if (ScheduleIsCut(text, doc.Current.Period) ||
        (ExpandProgram(text, doc.Current.Period, pF).extended &&
         PlanProgram(text, doc.Current.Period, uF, pF).cut))
        setup.warnings.push_back(MessageText(ids::MsgTooManyPoints));
    return setup;
}

std::optional<std::pair<double, double>>
SafetyWindowOf(const Document& doc, const RunArguments& args, std::string* problem) {
    // An empty result has two meanings, no option or refused values. A caller that must tell them
    // apart looks at the options first, as ApplyRunArguments does, or passes a problem text and
    // sees whether it was filled.
    if (!args.safetyMin && !args.safetyMax) return std::nullopt;
    const std::string min = args.safetyMin.value_or(""), max = args.safetyMax.value_or("");
    double a = 0, b = 0;
    const double factor = doc.PotentialAxis.UnitFactor;
    // Equal limits are refused as well, since the comparison is strict. The products are tested
    // again because a finite number can overflow when scaled. On a mV axis with the factor 0.001,
    // -500 and 500 become -0.5 V and 0.5 V.
    if (ParseNumber(min, a) && ParseNumber(max, b) && std::isfinite(a) && std::isfinite(b) &&
        a < b && std::isfinite(a * factor) && std::isfinite(b * factor))
        return std::make_pair(a * factor, b * factor);
    // The unit name is stored in code page 1252 and has to be converted before it joins a UTF-8
    // message.
    if (problem)
        *problem = "--safety takes two numbers in the potential axis's unit (" +
                   TextForMessage(Cp1252ToUtf8(doc.PotentialAxis.UnitName)) +
                   "), MIN below MAX, not \"" + TextForMessage(min) + "\" \"" +
                   TextForMessage(max) + "\"";
    return std::nullopt;
}

std::vector<std::string> OutputRefusals(const RunArguments& args) {
    std::vector<std::string> refused;
    // Tests one output in a chain, so a file gets at most one refusal, the most basic first. The
    // test for an existing file applies to --out alone, because --txt replaces its file.
    auto check = [&](const char* option, const std::optional<std::string>& file) {
        if (!file) return;
        if (file->empty()) {
            refused.push_back(std::string(option) + " names no file");
        } else if (*file == StandardOutputName) {
            // The name "-" with --txt falls through without a refusal and skips the file checks,
            // which would otherwise take it for a file name.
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
    // Compares the two only when they can both be files: an empty --out was refused above and "-"
    // is no path. SamePath is used so that two spellings of one file can be recognised, which
    // comparing the texts would miss.
    if (args.dataFile && args.textFile && !args.dataFile->empty() &&
        *args.textFile != StandardOutputName && SamePath(*args.dataFile, *args.textFile))
        refused.push_back("--out and --txt name the same file");
    if (args.stream && args.textFile && *args.textFile == StandardOutputName)
        refused.push_back("--stream and --txt - would both write to standard output");
    return refused;
}

std::string StreamLine(const MeasuredPoint& point) {
    // The shortest form of a double takes at most 24 characters, so three of them with their
    // separators need 75 and the buffer has room to spare. Each number is followed by a tab, and
    // the last tab is then turned into the line end.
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

std::string StreamLine(const MeasuredPoint& point, const std::string& cycle) {
    // The line end becomes the separator before the new column. An empty cycle therefore still
    // leaves its tab, and each line has four columns.
    std::string line = StreamLine(point);
    line.back() = '\t';
    return line + cycle + '\n';
}

std::string ClockText(double seconds) {
    // Written as a negation so that NaN becomes 0 along with negative times.
    if (!(seconds > 0)) seconds = 0;
    // The upper limit also catches infinity and keeps the result within a 32-bit long. Rounding
    // comes before the split into units, so 3599.6 s shows as 1:00:00 and no field can read 60.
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
    // The bar gets what the counts leave, less its two brackets and one column kept free at the
    // right edge. On 80 columns, 800 of 1600 points with two four-character times give counts of
    // 43 characters and a bar of 34, of which 17 are filled.
    const int bar = std::clamp(width - 1 - int(std::char_traits<char>::length(counts)) - 2, 0, 50);
    std::string line;
    // A bar under 5 cells is left out. In the filled part, done is clamped so that the dots never
    // get a negative count, the product is formed in 64 bits against overflow, and a total of 0
    // gives an empty bar.
    if (bar >= 5) {
        const int filled =
            total > 0 ? int(std::int64_t(bar) * std::clamp(done, 0, total) / total) : 0;
        line = "[" + std::string(std::size_t(filled), '#') +
               std::string(std::size_t(bar - filled), '.') + "]";
    }
    line += counts;
    // On a narrow terminal the counts are cut at the right; a width of 1 or less gives an empty
    // line.
    if (int(line.size()) > width - 1) line.resize(std::size_t(std::max(width - 1, 0)));
    return line;
}

int RunSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                  std::FILE* err) {
    // Skips the subcommand's own name. With an argc of 0 both ends are the same, and the list is
    // empty.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    RunArguments args;
    std::string error;
    if (!ParseRunArguments(words, args, error)) {
        std::fprintf(err, "%s%s\n%stry \"orvanex run --help\"\n", Prefix, error.c_str(), Prefix);
        return RunExitRefused;
    }
    // Answered before the document is loaded, so the help works whatever state the files in the
    // current directory are in.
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
    // Loads the document and the calibration table, and notes in calibrationFound what became of
    // the calibration file; the refusals and the message about the constants in use both draw on
    // that.
    for (const std::string& notice :
         StartDocument(doc, calibration, RunStartupFiles(args), &calibrationFound))
        std::fprintf(err, "%s%s\n", Prefix, notice.c_str());

    const RunSetup setup = ApplyRunArguments(doc, args);
    // Follows ApplyRunArguments because it reads the changed document and the refusals in setup.
    // Warnings are printed even when the run is refused, since they may concern the same options.
    const std::vector<std::string> refused = RunRefusals(doc, args, setup, calibrationFound);
    for (const std::string& text : setup.warnings)
        std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());
    if (!refused.empty()) {
        for (const std::string& text : refused)
            std::fprintf(err, "%s%s\n", Prefix, text.c_str());
        return RunExitRefused;
    }

    std::fprintf(err, "%s%s\n", Prefix, CalibrationInUseText(calibrationFound).c_str());
    // First contact with the instrument, reached only with no refusal left, so exit status 2 means
    // it was not touched. The binding message is asked for after this call, once there is a
    // binding to tell about.
    Driver& driver = context.Instrument();
    const std::string& binding = context.BindingMessage();
    if (!binding.empty()) std::fprintf(err, "%s%s\n", Prefix, binding.c_str());
    // The document, the calibration table and the arguments live in this function, which waits
    // here until the run is over; the supervisor's result becomes the exit status.
    return SuperviseConsoleRun(doc, calibration, args, driver, out, err);
}

} // namespace orvanex
