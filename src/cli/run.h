#pragma once
// "orvanex run": a measurement without the window, for scripts. It starts
// from the document the window would start with (orvanex.ini and kvel.cal of
// the current directory, or the defaults), takes the values given on the
// command line with the parameters dialog's rules and messages, runs on the
// bound instrument and writes the data file and/or the text export.

#include "model/record.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// Exit codes.
constexpr int RunExitOk = 0;
constexpr int RunExitFileError = 1;
constexpr int RunExitRefused = 2;   // a bad option or value; nothing ran
constexpr int RunExitNoDevices = 3; // the instrument could not be claimed
// The instrument stopped answering or its clock stood still; the points
// measured were written.
constexpr int RunExitInstrumentFault = 4;
// Ctrl-C, SIGTERM or SIGHUP stopped the run; the points measured were
// written.
constexpr int RunExitStopped = 5;
// The reader of --stream went away before the last point, while every file
// named was written in full (a pipe into "head", say).
constexpr int RunExitStreamClosed = 6;
// A point's potential lay outside the safety window: the run was ended there
// with the circuit open, and the points measured were written.
constexpr int RunExitSafetyWindow = 7;

// The name that stands for the standard output (--txt -).
constexpr const char* StandardOutputName = "-";

// A description given on the command line is stored below this line, which
// the run replaces with its date and time; the longest such text leaves room
// for the stamp within the record's 1000 characters.
constexpr const char* DescriptionFirstLine = "Date & time: ";
constexpr std::size_t MaxDescriptionTextChars = 960;

struct RunArguments {
    bool help = false;
    std::optional<std::string> program; // UTF-8, any line breaks
    std::optional<std::string> periodMs;
    std::optional<std::string> currentMin, currentMax;
    std::optional<std::string> potentialMin, potentialMax;
    std::optional<std::string> electrodes;
    std::optional<std::string> method;      // 1 for the first method of orvanex.ini
    std::optional<std::string> description; // UTF-8, any line breaks
    std::optional<std::string> dataFile;    // --out; given empty is refused
    std::optional<std::string> textFile;    // --txt; "-" is the standard output
    bool stream = false;                    // each point to the standard output
    bool force = false;                     // --force: files that exist may be replaced
    std::optional<std::string> calibration; // --calibration; in place of kvel.cal
    // --safety, in the potential axis's unit; in place of the program's WINDOW.
    std::optional<std::string> safetyMin, safetyMax;
};

// The words after "run". False with `error` set on a usage fault (unknown
// option, missing value, an option given twice).
bool ParseRunArguments(const std::vector<std::string>& words, RunArguments& args,
                       std::string& error);

// What applying the values found: texts of refused values (each a line for
// the user, the dialog's message first) and of warnings.
struct RunSetup {
    std::vector<std::string> refused;
    std::vector<std::string> warnings;
};

// Takes the given values into `doc` in the parameters dialog's order and
// with its rules: the method (--method, before the rest), period (message
// 8), current axis (6), potential axis (7), program (5; what its splitting
// rules skip or read as 0 is a warning), electrodes (9; whether the device
// offers them is checked when the run begins), then the description
// (placed below the date line). A refused value changes nothing. The points
// check (message 10, a warning) warns when the run's schedule is cut at
// MaxPoints.
RunSetup ApplyRunArguments(Document& doc, const RunArguments& args);

// The window of --safety in volts, read in the unit of `doc`'s potential
// axis; nullopt without the option or when its values are refused
// (`problem` then says why).
std::optional<std::pair<double, double>>
SafetyWindowOf(const Document& doc, const RunArguments& args, std::string* problem = nullptr);

// The refusals of the outputs the options name, found before the instrument
// is bound: empty or missing names, "-" where it cannot stand, two options on
// one file, each OutputProblem, and without --force a data file that exists.
std::vector<std::string> OutputRefusals(const RunArguments& args);

// One line of --stream: time (s), current (A) and potential (V), separated
// by tabs, each the shortest text that reads back as the same double.
std::string StreamLine(const MeasuredPoint& point);
// The same with a fourth column, the point's cycle ("2", "2.3", empty
// outside every cycle), for a program with cycles.
std::string StreamLine(const MeasuredPoint& point, const std::string& cycle);

// One line of the progress display on a terminal of `width` columns:
// "[#####.....]  800/1600 points  0:08 elapsed  0:08 left".
std::string ProgressLine(int done, int total, double elapsedSeconds, double remainingSeconds,
                         int width);
// "0:08", "1:02:03".
std::string ClockText(double seconds);

extern const char* const RunUsageText;

class SubcommandContext;

// The subcommand: `argv[0]` is "run". Progress and messages go to `err`,
// the help text and (without --out and --txt) the text export to `out`. The
// instrument is bound through `context` once the values were accepted.
int RunSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out = stdout,
                  std::FILE* err = stderr);

} // namespace orvanex
