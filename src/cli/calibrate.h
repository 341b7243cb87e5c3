#pragma once
// "orvanex calibrate potential|current": the Execute steps of the two
// calibration dialogs on the bound instrument, without a window, for labs
// that recalibrate on a schedule. It starts from the calibration the window
// would start with (kvel.cal of the start directory), prints each range's
// constants before and after, and replaces kvel.cal there atomically.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// Exit codes; 0 to 3 and 5 as for "orvanex run".
constexpr int CalibrateExitOk = 0;
constexpr int CalibrateExitFileError = 1;   // kvel.cal could not be written or read
constexpr int CalibrateExitRefused = 2;     // a bad option or value; nothing measured
constexpr int CalibrateExitNoDevices = 3;   // the instrument could not be claimed
constexpr int CalibrateExitImplausible = 4; // a reading was refused; kvel.cal unchanged
constexpr int CalibrateExitStopped = 5;     // Ctrl-C, SIGTERM or SIGHUP; kvel.cal unchanged
// kvel.cal was written, but the table of constants did not reach the
// standard output.
constexpr int CalibrateExitOutputLost = 6;

enum class CalibrationKind { Potential, Current };

struct CalibrateArguments {
    bool help = false;
    CalibrationKind kind = CalibrationKind::Potential;
    std::optional<int> range; // absent: every range
    bool zeroOnly = false;
    // --resistor or --real-potential (mV), as typed: the reference of the
    // last step of each range.
    std::optional<std::string> reference;
};

// The words after "calibrate". False with `error` set on a usage fault.
bool ParseCalibrateArguments(const std::vector<std::string>& words, CalibrateArguments& args,
                             std::string& error);

extern const char* const CalibrateUsageText;

class SubcommandContext;

// The subcommand: `argv[0]` is "calibrate". The table of constants goes to
// `out`, messages to `err`.
int CalibrateSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out = stdout,
                        std::FILE* err = stderr);

} // namespace orvanex
