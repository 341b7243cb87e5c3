/*
 * Calibrates the instrument from the command line with the calibration classes the dialogs use.
 * The arguments are parsed and checked against each other before a device is touched; then the
 * start constants are loaded, the devices claimed and the ranges stepped through on a working copy
 * of the table. A range whose reading is refused gets its old constants back, and one such range
 * is enough to keep the file from being written. Once the devices are open, CloseDevices has to
 * run before every return.
 */
#include "app/cli_calibrate.h"

#include "acquisition/current_calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/potential_calibration.h"
#include "app/calibration_commands.h"
#include "app/cli_options.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/subcommand.h"
#include "files/calibration_file.h"
#include "model/units.h"
#include "model/utf8.h"

#include <cmath>
#include <functional>

namespace orvanex {

// The limits and exit codes in this text are plain words, not built from the constants, so a
// change to those has to be repeated here.
const char* const CalibrateUsageText =
    "usage: orvanex calibrate potential|current [options]\n"
    "\n"
    "Calibrates the instrument without the window, with the steps of the Potential\n"
    "calibration and Current calibration dialogs, and replaces kvel.cal in the\n"
    "current directory. Connect the reference resistor in place of the cell first.\n"
    "\n"
    "  potential            the zero of each ADC range with no current, then its gain\n"
    "                       at 80 % of full scale (at most 1.6 V) across 10 kohm\n"
    "  current              the zero of each current range with no current, then its\n"
    "                       gain at full-scale current through the resistor\n"
    "  --range N|all        only range N (as the device numbers its ranges), or every\n"
    "                       range (the default)\n"
    "  --zero-only          only the zeros\n"
    "  --resistor TEXT      current: the resistor, e.g. 10k or \"1 Mohm\"; without it\n"
    "                       the value the dialog suggests for each range (1 V at full\n"
    "                       scale)\n"
    "  --real-potential MV  potential, with --range N: the potential actually across\n"
    "                       the resistor, in mV, as a meter shows it (the zero's with\n"
    "                       --zero-only, else the gain step's); without it the\n"
    "                       potential the test current should give\n"
    "  --help               show this text\n"
    "\n"
    "Each range's constants before and after are printed. A reading more than 10 %\n"
    "of full scale off zero, or a gain step more than 20 % off, is taken for a wrong\n"
    "resistor or load: that range is refused and kvel.cal is left as it was.\n"
    "\n"
    "Exit status: 0 done, 1 kvel.cal could not be written, 2 an option or value was\n"
    "refused (nothing was measured), 3 the instrument could not be claimed, 4 a\n"
    "reading was refused (kvel.cal unchanged).\n";

namespace {

constexpr const char* Prefix = "orvanex calibrate: ";

// Lets DeviceLink report to the error stream instead of a window: messages arrive by number, and a
// number without a text prints nothing.
class ConsoleMessages : public MessageService {
public:
    explicit ConsoleMessages(std::FILE* err) : err_(err) {}
    void ShowMessage(int number) override {
        if (const char* text = MessageText(number)) std::fprintf(err_, "%s%s\n", Prefix, text);
    }

private:
    std::FILE* err_;
};

std::string Plausibility(const CalibrationStep& step) {
    // Written as a negated <= so that a NaN, for which <= is false, is refused too; the gain test
    // below does the same. An offset of 0.123 would be reported as 12.3 %.
    if (!(std::fabs(step.offset) <= MostPlausibleOffset))
        return "the reading is " + FormatFixed(step.offset * 100, 1) +
               " % of full scale off: check the resistor and the load";
    // The factor corrects the reading, so its inverse tells how far the reading is off: a factor
    // of 1.25 gives 1 / 1.25 - 1 = -0.2, which prints as -20.0 %.
    if (!(step.gainFactor >= LeastPlausibleGainFactor &&
          step.gainFactor <= MostPlausibleGainFactor))
        return "the reading is " + FormatFixed((1 / step.gainFactor - 1) * 100, 1) +
               " % off the expected value: check the resistor and the load";
    return {};
}

struct Pair {
    double zero, gain;
};

// One range's line of the table; `refused` empty when it was calibrated.
void PrintRow(std::FILE* out, int range, const std::string& name, const std::string& resistor,
              Pair before, Pair after, const std::string& refused) {
    // Right-aligned in 12 columns: 1.000000 gets four spaces. The size is tested first because 12
    // - size is unsigned and would wrap to a huge count for a longer text, which is printed in
    // full instead.
    auto number = [](double v) {
        std::string text = FormatFixed(v, 6);
        return std::string(text.size() < 12 ? 12 - text.size() : 0, ' ') + text;
    };
    std::string line = std::to_string(range);
    line.insert(0, line.size() < 5 ? 5 - line.size() : 0, ' ');
    std::string shownName = name;
    // Padded by characters, not bytes: "100 µA" has 6 characters in 7 bytes and needs four spaces
    // to line up, where counting bytes would give three.
    while (Utf8CharCount(shownName) < 10)
        shownName += ' ';
    line += "  " + shownName;
    if (!resistor.empty()) {
        std::string r = resistor;
        while (Utf8CharCount(r) < 10)
            r += ' ';
        line += " " + r;
    }
    line += "  " + number(before.zero) + "  " + number(before.gain);
    if (refused.empty())
        line += "  " + number(after.zero) + "  " + number(after.gain);
    else
        line += "  refused: " + refused;
    std::fprintf(out, "%s\n", line.c_str());
}

} // namespace

bool ParseCalibrateArguments(const std::vector<std::string>& words, CalibrateArguments& a,
                             std::string& error) {
    // Every option of "orvanex calibrate", once.
    std::optional<std::string> range, resistor, realPotential;
    std::vector<std::string> kinds;
    CommandLineOptions options;
    // Flags go straight into the result, while the values stay as text until their checks below;
    // on a refusal the result may be partly filled.
    options.Value("--range", range);
    options.Flag("--zero-only", a.zeroOnly);
    options.Value("--resistor", resistor);
    options.Value("--real-potential", realPotential);
    options.Flag("--help,-h", a.help);
    options.Positionals(kinds);
    if (!options.Parse(words, error)) return false;

    if (range) {
        // 0 to 255 is a first limit, checked without the device; whether it has the range is
        // decided in CalibrateSubcommand. So 300 fails here, while 200 may still fail there.
        long n = 0;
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
        // The ohms are thrown away: the text is kept, shown in the table and parsed again for each
        // range.
        if (!ParseResistance(*resistor, ohms)) {
            error = std::string(ResistanceTextError) + ": \"" + TextForMessage(*resistor) + "\" (" +
                    ResistanceForms + ")";
            return false;
        }
        a.resistor = *resistor;
    }
    if (realPotential) {
        double mv = 0;
        if (!ParseNumber(*realPotential, mv)) {
            error = std::string(InvalidPotentialText) + ": \"" + TextForMessage(*realPotential) +
                    "\" mV";
            return false;
        }
        a.realPotentialMv = mv;
    }
    bool kindGiven = false;
    // The first potential or current sets the kind. A second one is refused like an unknown word,
    // so "potential current" fails at "current".
    for (const std::string& word : kinds) {
        if (!kindGiven && (word == "potential" || word == "current")) {
            kindGiven = true;
            a.kind = word == "potential" ? CalibrationKind::Potential : CalibrationKind::Current;
        } else {
            error = "unknown option \"" + TextForMessage(word) + "\"";
            return false;
        }
    }
    // Help needs no kind, so it leaves before the checks for completeness, but after those of the
    // values: a bad --range is refused even with --help.
    if (a.help) return true;
    if (!kindGiven) {
        error = "say what to calibrate: potential or current";
        return false;
    }
    if (a.kind == CalibrationKind::Potential && a.resistor) {
        error = "--resistor is for the current calibration (the potential calibration uses "
                "the 10 kohm reference)";
        return false;
    }
    if (a.kind == CalibrationKind::Current && a.realPotentialMv) {
        error = "--real-potential is for the potential calibration";
        return false;
    }
    if (a.realPotentialMv && !a.range) {
        error = "--real-potential needs --range N: each range has its own potential";
        return false;
    }
    return true;
}

int CalibrateSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                        std::FILE* err) {
    // Skips the first word, and with argc 0 gives an empty list instead of starting past the end.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    CalibrateArguments args;
    std::string error;
    if (!ParseCalibrateArguments(words, args, error)) {
        std::fprintf(err, "%s%s\nTry \"orvanex calibrate --help\".\n", Prefix, error.c_str());
        return CalibrateExitRefused;
    }
    if (args.help) {
        std::fputs(CalibrateUsageText, out);
        return CalibrateExitOk;
    }

    // The document the window starts with: the ADC input of orvanex.ini,
    // the constants of kvel.cal.
    Document doc;
    CalibrationTable table;
    for (const std::string& notice : StartDocument(doc, table))
        std::fprintf(err, "%s%s\n", Prefix, notice.c_str());
    {
        // A file that exists but cannot be read is not replaced by one made
        // from the defaults: its other ranges would be lost unseen.
        CalibrationTable unused;
        // Loaded again into a throwaway table for its status, since StartDocument returned notices
        // alone. Results other than the two tested below let the run go on.
        const CalibrationLoadResult loaded = LoadCalibration(unused, doc.StartDirectory);
        if (loaded.status == CalibrationLoad::Damaged ||
            loaded.status == CalibrationLoad::Unreadable) {
            std::fprintf(err,
                         "%snot calibrating over a kvel.cal that cannot be read; move it away "
                         "to start from the defaults\n",
                         Prefix);
            return CalibrateExitFileError;
        }
    }
    // Tested before the devices are claimed, so that no measuring is done for a file that has no
    // place to go.
    if (std::string problem = StartDirectoryProblem(doc.StartDirectory); !problem.empty()) {
        std::fprintf(err, "%s%s\n", Prefix, problem.c_str());
        return CalibrateExitFileError;
    }

    Driver& driver = context.Instrument();
    if (const std::string& binding = context.BindingMessage(); !binding.empty())
        std::fprintf(err, "%s%s\n", Prefix, binding.c_str());
    ConsoleMessages messages(err);
    DeviceLink devices(driver, messages, ProgramTitle);
    if (!devices.OpenDevices()) return CalibrateExitNoDevices;

    CalibrationTable working = table;
    const bool potential = args.kind == CalibrationKind::Potential;
    PotentialCalibration potentialSteps(driver, working);
    CurrentCalibration currentSteps(driver, working);
    std::vector<std::string> names;
    if (potential) {
        potentialSteps.SelectInput(doc.Config.AdcInput);
        potentialSteps.SetUpDevice();
        names = potentialSteps.RangeNames();
    } else {
        currentSteps.SetUpDevice();
        names = currentSteps.RangeNames();
    }
    // Range numbers need not start at 0: a first range of 1 and four names give the ranges 1 to 4,
    // and names are looked up by r - first.
    const int first = potential ? potentialSteps.FirstRange() : currentSteps.FirstRange();
    const int last = first + int(names.size()) - 1;
    if (args.range && (*args.range < first || *args.range > last)) {
        devices.CloseDevices();
        std::fprintf(err, "%sthe device has no %s range %d (its ranges are %d to %d)\n", Prefix,
                     potential ? "potential" : "current", *args.range, first, last);
        return CalibrateExitRefused;
    }

    if (potential)
        std::fprintf(out, "potential calibration, ADC input %d, reference resistor 10 kohm\n",
                     int(driver.AdcCurrentInput()));
    else
        std::fprintf(out, "current calibration, %s\n",
                     args.zeroOnly ? "only zeroing" : "full calibration");
    std::fprintf(out,
                 "range  name        %s  zero before   gain before    zero after    gain after\n",
                 potential ? "" : "resistor   ");

    int refusedRanges = 0;
    for (int r = args.range.value_or(first); r <= args.range.value_or(last); ++r) {
        const std::string& name = names[std::size_t(r - first)];
        // A range outside the table is printed as zero 0 and gain 1, since reading the arrays
        // there would be out of bounds.
        const bool known = IsCalibrationRange(r);
        const Pair before =
            known ? Pair{potential ? working.PotentialZero[r] : working.CurrentZero[r],
                         potential ? working.PotentialGain[r] : working.CurrentGain[r]}
                  : Pair{0, 1};
        std::string refused, resistorText;
        // The first refusal is kept and ends the range. The step passed in has already been
        // measured when take runs, so the && in front of the gain step is what stops it from being
        // measured.
        auto take = [&refused](const CalibrationStep& step) {
            if (!refused.empty()) return false;
            refused = step.done ? Plausibility(step) : step.message;
            return refused.empty();
        };
        // A refused range keeps its constants.
        const CalibrationTable kept = working;
        if (potential) {
            // Volts from millivolts. Without --zero-only the given potential belongs to the gain
            // step, so the zero step assumes 0.
            const double zeroReal = args.zeroOnly ? args.realPotentialMv.value_or(0) / 1000 : 0;
            potentialSteps.ApplyTestSignal(PotentialMode::Zero, r);
            if (take(potentialSteps.Execute(PotentialMode::Zero, r, zeroReal)) && !args.zeroOnly) {
                const long expected = potentialSteps.ApplyTestSignal(PotentialMode::Range, r);
                // The double keeps the fraction: an expected 1600 mV gives 1.6 V, where dividing
                // the long would give 1.
                const double real = args.realPotentialMv.value_or(double(expected)) / 1000;
                take(potentialSteps.Execute(PotentialMode::Range, r, real));
            }
        } else {
            currentSteps.SelectRange(r);
            resistorText = args.resistor.value_or(currentSteps.SuggestedResistor(r));
            double ohms = 0;
            // A typed resistor was parsed before, so a failure here comes from the suggested text;
            // the range is then refused without a measurement.
            if (!ParseResistance(resistorText, ohms))
                refused = "the device reports no full-scale current for this range";
            else
                take(currentSteps.Execute(args.zeroOnly ? CurrentMode::ZeroOnly : CurrentMode::Full,
                                          r, ohms));
        }
        // The whole table is put back, because a good zero step may already have changed it when
        // the gain step is refused.
        if (!refused.empty()) {
            working = kept;
            ++refusedRanges;
        }
        const Pair after = known
                               ? Pair{potential ? working.PotentialZero[r] : working.CurrentZero[r],
                                      potential ? working.PotentialGain[r] : working.CurrentGain[r]}
                               : Pair{0, 1};
        PrintRow(out, r, name, resistorText, before, after, refused);
    }
    devices.CloseDevices();
    // Flushed so that the table comes before the messages on err when both go to one terminal.
    std::fflush(out);

    // The good ranges are dropped as well: with three calibrated and one refused, the file keeps
    // its old constants for all four.
    if (refusedRanges > 0) {
        std::fprintf(err, "%s%d range%s refused; kvel.cal was not changed\n", Prefix, refusedRanges,
                     refusedRanges == 1 ? "" : "s");
        return CalibrateExitImplausible;
    }
    std::string saveError;
    if (!SaveCalibration(working, doc.StartDirectory, saveError)) {
        std::fprintf(err, "%s%s\n", Prefix, saveError.c_str());
        return CalibrateExitFileError;
    }
    std::fprintf(err, "%skvel.cal written in %s\n", Prefix, doc.StartDirectory.c_str());
    return CalibrateExitOk;
}

} // namespace orvanex
