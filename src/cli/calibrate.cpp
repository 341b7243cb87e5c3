/*
 * Calibrates the potential or the current ranges from the command line and stores the constants in
 * kvel.cal. ParseCalibrateArguments settles every option before the document is loaded or the
 * instrument bound. Both kinds then run through one loop over a RangeCalibration, differing in
 * heading, range word and resistor column. The steps change a working copy of the constants, and
 * the file is written once, after the loop, and only if no range was refused and no stop signal
 * came. The instrument is released before any outcome is reported.
 */
#include "cli/calibrate.h"

#include "acquisition/current_calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/potential_calibration.h"
#include "app/calibration_commands.h"
#include "app/startup.h"
#include "cli/options.h"
#include "cli/process_signals.h"
#include "cli/subcommand.h"
#include "files/calibration_file.h"
#include "files/file_checks.h"
#include "model/units.h"
#include "model/utf8.h"
#include "platform/messages.h"

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

namespace orvanex {

namespace {

// The help but its option lines.
const char* const CalibrateHelpHead =
    "usage: orvanex calibrate potential|current [options]\n"
    "\n"
    "Calibrates the instrument without the window, with the steps of the Potential\n"
    "calibration and Current calibration dialogs, and replaces kvel.cal in the\n"
    "current directory. Connect the reference resistor in place of the cell first.\n"
    "\n";
const char* const CalibrateHelpTail =
    "\n"
    "Every option is checked before the instrument is claimed. Each range's\n"
    "constants before and after are printed. A reading at the end of the input's\n"
    "range (saturated, clipped), a reading more than 10 % of full scale off zero, or\n"
    "a gain step more than 20 % off, is taken for a wrong resistor or load: that\n"
    "range is refused and kvel.cal is left as it was. The window's calibration\n"
    "dialogs refuse the same readings.\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP stops the calibration after the step in hand: the\n"
    "instrument is put to rest and kvel.cal is left as it was.\n"
    "\n"
    "Environment: ORVANEX_SIMULATOR names the configuration file of the built-in\n"
    "simulated instrument, ORVANEX_DRIVER a driver library to use instead;\n"
    "XDG_RUNTIME_DIR holds the instrument's lock, which keeps a second program off\n"
    "it (else /tmp). orvanex.ini (for its ADC input) and kvel.cal are those of the\n"
    "current directory.\n"
    "\n"
    "Exit status: 0 done, 1 kvel.cal could not be written (it is as it was), 2 an\n"
    "option or value was refused (nothing was measured), 3 the instrument could not\n"
    "be claimed, 4 a reading was refused (kvel.cal unchanged), 5 stopped by Ctrl-C,\n"
    "SIGTERM or SIGHUP (kvel.cal unchanged), 6 kvel.cal was written but the table\n"
    "of constants could not be written to standard output.\n";

// What the options give, before it is checked.
struct CalibrateWords {
    // Optional, so that an option left out differs from one given an empty text, which is checked
    // and may be refused.
    std::optional<std::string> range, resistor, realPotential;
    std::vector<std::string> kinds;
};

// Every option of "orvanex calibrate", once, with its help line, in the
// help's order.
void DeclareCalibrateOptions(CommandLineOptions& options, CalibrateArguments& a,
                             CalibrateWords& w) {
    // Flags go straight into the arguments, while values land in `w` as text, since they still
    // have to be checked. The words that are no options are gathered in `kinds`, where
    // ParseCalibrateArguments judges them.
    options
        .Word("potential", "the zero of each ADC range with no current, then its gain\n"
                           "at 80 % of full scale (at most 1.6 V) across 10 kohm")
        .Word("current", "the zero of each current range with no current, then its\n"
                         "gain at full-scale current through the resistor")
        .Value("--range", "N|all", w.range,
               "only range N (as the device numbers its ranges), or every\n"
               "range (the default)")
        .Flag("--zero-only", a.zeroOnly, "only the zeros")
        .Value("--resistor", "TEXT", w.resistor,
               "current: the resistor, e.g. 10k or \"1 Mohm\"; without it\n"
               "the value the dialog suggests for each range (1 V at full\n"
               "scale)")
        .Value("--real-potential", "MV", w.realPotential,
               "potential, with --range N: the potential actually across\n"
               "the resistor, in mV, as a meter shows it (the zero's with\n"
               "--zero-only, else the gain step's, above 0); without it\n"
               "the potential the test current should give")
        .HelpFlag("--help", a.help, "show this text")
        .Alias("-h")
        .Positionals(w.kinds);
}

// Declares the options on throwaway targets to get their help lines, so the help and the parser
// share one list.
std::string CalibrateHelp() {
    CommandLineOptions options;
    CalibrateArguments unusedArguments;
    CalibrateWords unusedWords;
    DeclareCalibrateOptions(options, unusedArguments, unusedWords);
    return CalibrateHelpHead + options.HelpLines(23) + CalibrateHelpTail;
}

// Has to stay above CalibrateUsageText, which points into this string: objects of one source file
// are initialised in the order they are defined.
const std::string CalibrateHelpText = CalibrateHelp();

} // namespace

// Valid once this file's objects are initialised. An initialiser in another source file must not
// use it, as the order between files is not fixed.
const char* const CalibrateUsageText = CalibrateHelpText.c_str();

namespace {

constexpr const char* Prefix = "orvanex calibrate: ";

// A copy of one range's two constants, so the values from before survive the calibration that
// overwrites them.
struct Pair {
    double zero, gain;
};

// One range's line of the table; `refused` empty when it was calibrated.
void PrintRow(std::FILE* out, int range, const std::string& name, const std::string& resistor,
              Pair before, Pair after, const std::string& refused) {
    // Pads on the left to 12 characters: a text of 8 gets 4 spaces, one of 13 is left whole. The
    // size test keeps the unsigned subtraction from wrapping round to a huge count.
    auto number = [](double v) {
        std::string text = FormatFixed(v, 6);
        return std::string(text.size() < 12 ? 12 - text.size() : 0, ' ') + text;
    };
    std::string line = std::to_string(range);
    // The same padding to a width of 5, so range 3 gets four spaces before it.
    line.insert(0, line.size() < 5 ? 5 - line.size() : 0, ' ');
    std::string shownName = name;
    // Counts characters and not bytes, so a name with a letter such as µ still fills its column
    // properly.
    while (Utf8CharCount(shownName) < 10)
        shownName += ' ';
    line += "  " + TextForMessage(shownName);
    if (!resistor.empty()) {
        std::string r = resistor;
        while (Utf8CharCount(r) < 10)
            r += ' ';
        line += " " + r;
    }
    line += "  " + number(before.zero) + "  " + number(before.gain);
    // A refused range shows the reason where its new constants would stand, and `after` is not
    // used.
    if (refused.empty())
        line += "  " + number(after.zero) + "  " + number(after.gain);
    else
        line += "  refused: " + TextForMessage(refused, 1000);
    std::fprintf(out, "%s\n", line.c_str());
}

} // namespace

// Works in a fixed order: the value of each option, the kind, help, then the options that exclude
// or need one another. A bad value is therefore refused even beside --help. On false, `a` may be
// partly filled and must not be used.
bool ParseCalibrateArguments(const std::vector<std::string>& words, CalibrateArguments& a,
                             std::string& error) {
    CalibrateWords given;
    CommandLineOptions options;
    DeclareCalibrateOptions(options, a, given);
    if (!options.Parse(words, error)) return false;
    // The names bind by position to the members of CalibrateWords. Three of them have the same
    // type, so changing their order in the struct would swap them here without an error.
    const auto& [range, resistor, realPotential, kinds] = given;

    if (range) {
        long n = 0;
        // "all" leaves the range empty, just as if the option were missing. A number is only held
        // to 0 to 255 here; whether the device has such a range is known after it was opened.
        if (*range == "all")
            a.range.reset();
        else if (ParseWholeNumber(*range, n) && n >= 0 && n <= 255)
            a.range = int(n);
        else {
            error =
                "--range takes a range number or \"all\", not \"" + TextForMessage(*range) + "\"";
            return false;
        }
    }
    if (resistor) {
        double ohms = 0;
        // The value in ohms serves only this check; the text as typed is what goes on to the
        // calibration.
        if (!ParseResistance(*resistor, ohms)) {
            error = std::string(ResistanceTextError) + ": \"" + TextForMessage(*resistor) + "\" (" +
                    ResistanceForms + ")";
            return false;
        }
        // Written as a negated comparison, so a NaN is refused along with zero and negative
        // values.
        if (!(ohms > 0)) {
            error = "--resistor \"" + TextForMessage(*resistor) +
                    "\": the resistor must be more "
                    "than 0 ohm";
            return false;
        }
    }
    std::optional<double> realPotentialMv;
    if (realPotential) {
        double mv = 0;
        if (!ParseNumber(*realPotential, mv) || !std::isfinite(mv)) {
            error = std::string(InvalidPotentialText) + ": \"" + TextForMessage(*realPotential) +
                    "\" mV";
            return false;
        }
        realPotentialMv = mv;
    }
    // The first "potential" or "current" sets the kind. A second one falls into the else branch,
    // so "potential current" is refused with the second word named.
    bool kindGiven = false;
    for (const std::string& word : kinds) {
        if (!kindGiven && (word == "potential" || word == "current")) {
            kindGiven = true;
            a.kind = word == "potential" ? CalibrationKind::Potential : CalibrationKind::Current;
        } else {
            error = "unknown option \"" + TextForMessage(word) + "\"";
            return false;
        }
    }
    // A request for help is complete without a kind, so it leaves before the kind and the
    // combinations are checked.
    if (a.help) return true;
    if (!kindGiven) {
        error = "say what to calibrate: potential or current";
        return false;
    }
    if (a.kind == CalibrationKind::Potential && resistor) {
        error = "--resistor is for the current calibration (the potential calibration uses "
                "the 10 kohm reference)";
        return false;
    }
    if (a.kind == CalibrationKind::Current && realPotentialMv) {
        error = "--real-potential is for the potential calibration";
        return false;
    }
    // "--range all" is refused here as well, because it left the range empty.
    if (realPotentialMv && !a.range) {
        error = "--real-potential needs --range N: each range has its own potential";
        return false;
    }
    // With --zero-only the potential is that of the zero, which may be 0 or negative: -3 mV passes
    // then and is refused otherwise.
    if (realPotentialMv && !a.zeroOnly && !(*realPotentialMv > 0)) {
        // The test current gives a potential above 0: the gain cannot make
        // a reading of it 0 or less.
        error = std::string(InvalidPotentialText) + ": \"" + TextForMessage(*realPotential) +
                "\" mV (the gain step's potential is above 0)";
        return false;
    }
    // The reference stays text, and stays empty when its option was not given. Its meaning follows
    // from the kind: millivolts for potential, a resistance for current.
    a.reference = a.kind == CalibrationKind::Potential ? realPotential : resistor;
    return true;
}

namespace {

// Whatever is neither SIGTERM nor SIGHUP is called Ctrl-C, which is how SIGINT usually arrives.
const char* SignalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "Ctrl-C";
}

// A message line; what came from outside (file names, driver texts) is
// shown so that it cannot steer the terminal.
void Say(std::FILE* err, const std::string& text) {
    std::fprintf(err, "%s%s\n", Prefix, TextForMessage(text, 2000).c_str());
}

} // namespace

int CalibrateSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                        std::FILE* err) {
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    CalibrateArguments args;
    std::string error;
    if (!ParseCalibrateArguments(words, args, error)) {
        std::fprintf(err, "%s%s\nTry \"orvanex calibrate --help\".\n", Prefix, error.c_str());
        return CalibrateExitRefused;
    }
    if (args.help) {
        std::fputs(CalibrateUsageText, out);
        return HelpStatus(out, err, Prefix, CalibrateExitOutputLost);
    }

    // From here a stop signal ends the calibration after the step in hand,
    // with the instrument at rest and kvel.cal as it was.
    StopSignals signals;
    // Reads the count anew at each call. The loop asks it between ranges, and CalibrateRange is
    // handed it to ask within one.
    auto stopped = [] { return StopSignals::Count() > 0; };

    // The document the window starts with: the ADC input of orvanex.ini,
    // the constants of kvel.cal.
    Document doc;
    CalibrationTable table;
    // A notice does not end the command: a configuration file with a problem is told, and the
    // calibration goes on with what was loaded.
    for (const std::string& notice : StartDocument(doc, table))
        Say(err, notice);
    {
        // A file that exists but cannot be read is not replaced by one made
        // from the defaults: its other ranges would be lost unseen.
        CalibrationTable unused;
        // Loaded a second time because the notices are only texts and the status is needed. A
        // missing file passes this test, so a first calibration can create kvel.cal from the
        // defaults.
        const CalibrationLoadResult loaded = LoadCalibration(unused, doc.StartDirectory);
        if (loaded.status == CalibrationLoad::Damaged ||
            loaded.status == CalibrationLoad::Unreadable) {
            Say(err, "not calibrating over a kvel.cal that cannot be read; move it away to "
                     "start from the defaults");
            return CalibrateExitFileError;
        }
    }
    // Asked before the instrument is bound, so a problem with the directory that is to take
    // kvel.cal shows before any measuring.
    if (std::string problem = StartDirectoryProblem(doc.StartDirectory); !problem.empty()) {
        Say(err, problem);
        return CalibrateExitFileError;
    }

    Driver& driver = context.Instrument();
    if (const std::string& binding = context.BindingMessage(); !binding.empty()) Say(err, binding);
    PrefixedMessages messages(err, Prefix);
    DeviceLink devices(driver, messages, ProgramTitle);
    // Nothing may use the instrument before this succeeds. Each later return has CloseDevices
    // called ahead of it, and a new one has to do the same.
    if (!devices.OpenDevices()) return CalibrateExitNoDevices;

    // The steps put their new constants in here, and SaveCalibration writes this table. It is
    // declared before `steps` so that it outlives them.
    CalibrationTable working = table;
    // What the two calibrations print differently; the steps are the same.
    std::unique_ptr<RangeCalibration> steps;
    const char* rangeWord = nullptr;
    bool resistorColumn = false;
    // A function and not a text, because it is called after Prepare and Begin and names the ADC
    // input the driver reports then.
    std::function<std::string()> heading;
    if (args.kind == CalibrationKind::Potential) {
        steps = std::make_unique<PotentialCalibration>(driver, working, doc.Config.AdcInput);
        rangeWord = "potential";
        heading = [&driver] {
            return "potential calibration, ADC input " +
                   std::to_string(int(driver.AdcCurrentInput())) + ", reference resistor 10 kohm";
        };
    } else {
        steps = std::make_unique<CurrentCalibration>(driver, working);
        rangeWord = "current";
        resistorColumn = true;
        heading = [zeroOnly = args.zeroOnly] {
            return std::string("current calibration, ") +
                   (zeroOnly ? "only zeroing" : "full calibration");
        };
    }
    steps->Prepare();
    const std::vector<std::string> names = steps->RangeNames();
    const int first = steps->FirstRange();
    steps->Begin(first);
    // The ranges are numbered without gaps from `first`: with first 1 and four names, last is 4.
    const int last = first + int(names.size()) - 1;
    // Only the opened device can tell its ranges, so this option error appears late. It still ends
    // with the same status as the others, before a range is measured.
    if (args.range && (*args.range < first || *args.range > last)) {
        devices.CloseDevices();
        std::fprintf(err, "%sthe device has no %s range %d (its ranges are %d to %d)\n", Prefix,
                     rangeWord, *args.range, first, last);
        return CalibrateExitRefused;
    }

    std::fprintf(out, "%s\n", heading().c_str());
    std::fprintf(out,
                 "range  name        %s  zero before   gain before    zero after    gain after\n",
                 resistorColumn ? "resistor   " : "");

    int refusedRanges = 0;
    // With one range given both bounds are that number and the loop runs once. A stop signal that
    // has already come keeps the next range from starting.
    for (int r = args.range.value_or(first); r <= args.range.value_or(last) && !stopped(); ++r) {
        // Names are counted from the first range, whereas the zeros and gains below are indexed by
        // the range number itself.
        const std::string& name = names[std::size_t(r - first)];
        // A range outside the constants table is shown with zero 0 and gain 1, so that its number
        // never indexes the arrays.
        const bool known = IsCalibrationRange(r);
        auto pair = [&steps, known, r] {
            return known ? Pair{steps->Zeros()[std::size_t(r)], steps->Gains()[std::size_t(r)]}
                         : Pair{0, 1};
        };
        const Pair before = pair();
        // A refused range keeps its constants.
        const CalibrationTable kept = working;
        const RangeCalibration::RangeOutcome outcome =
            steps->CalibrateRange(r, args.zeroOnly, args.reference, stopped);
        // The loop goes on after a refusal, so the table shows the outcome of the remaining ranges
        // too, although kvel.cal will not be written.
        if (!outcome.refused.empty()) {
            working = kept;
            ++refusedRanges;
        }
        // A range whose steps a stop signal cut short is not shown as done.
        if (stopped() && outcome.refused.empty()) {
            working = kept;
            break;
        }
        // pair() is called a second time here and so reads the constants as the calibration left
        // them.
        PrintRow(out, r, name, resistorColumn ? outcome.reference : std::string(), before, pair(),
                 outcome.refused);
    }
    // Has to come before CloseDevices, while the driver is still claimed; the message below that
    // the instrument is at rest depends on it.
    if (stopped()) driver.KvelStandby();
    devices.CloseDevices();
    // Told now, with its reason; kvel.cal is still written.
    const bool tableShown = StandardOutputWritten(out, err, Prefix);

    // A stop counts before a refusal: when both happened, the exit status is the one for stopped.
    if (stopped()) {
        Say(err, std::string("stopped by ") + SignalName(StopSignals::First()) +
                     ": the instrument is at rest; kvel.cal was not changed");
        return CalibrateExitStopped;
    }
    // One refused range discards the whole run: if 1 of 5 is refused, the new constants of the
    // other 4 are not saved either.
    if (refusedRanges > 0) {
        std::fprintf(err, "%s%d range%s refused; kvel.cal was not changed\n", Prefix, refusedRanges,
                     refusedRanges == 1 ? "" : "s");
        return CalibrateExitImplausible;
    }
    std::string saveError;
    if (!SaveCalibration(working, doc.StartDirectory, saveError)) {
        Say(err, saveError);
        return CalibrateExitFileError;
    }
    Say(err, "kvel.cal written in \"" + TextForMessage(doc.StartDirectory) + "\"");
    // The file is already in place here, so the separate status tells a script that only the table
    // was lost and the calibration need not be repeated.
    if (!tableShown) {
        Say(err, "kvel.cal holds the new constants, but their table did not reach the standard "
                 "output");
        return CalibrateExitOutputLost;
    }
    return CalibrateExitOk;
}

} // namespace orvanex
