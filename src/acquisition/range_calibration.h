#pragma once
// What the potential and the current calibration share: a pair of constants
// (zero, gain) per instrument range, found on a reference resistor by the
// averaged readings of the ADC. Their dialogs (commands 603 and 604) and
// "orvanex calibrate" work through RangeCalibration only; the two classes
// differ in the device steps and the formulas. Both work on a copy of the
// calibration table and hand it back themselves.

#include "driver/driver.h"
#include "model/calibration_table.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// The averaged reading of both calibrations: 2000 conversions, each
// AdcStartConversion then AdcReadValue and a 0.1 ms pause. Uncorrected.
constexpr int CalibrationReadingCount = 2000;
struct CalibrationReadings {
    double mean = 0;
    double peak = 0; // the conversion farthest from 0, with its sign
};
CalibrationReadings TakeReadings(Driver& driver);
double AverageReading(Driver& driver);

// What one Execute found. When refused, nothing was measured or nothing was
// changed, and `message` says why, for the user.
struct CalibrationStep {
    bool done = false;
    std::string message;
    // Offset found, as a fraction of the range's full scale: the corrected
    // reading minus the real value (zero steps).
    double offset = 0;
    // The real value over the corrected reading (gain steps); 1 when right.
    double gainFactor = 1;
};
CalibrationStep RefusedStep(std::string message);

// What both calibrations, in the window and on the command line, take for
// a calibration point. A conversion this near the end of the ADC range is
// clipped or may be: its mean says nothing about the gain.
constexpr double SaturatedFraction = 0.98; // of the range's full scale
// A step this far from what the reference should give is taken for a wrong
// resistor or load, not for an error of the device.
constexpr double MostPlausibleOffset = 0.1; // of full scale
constexpr double LeastPlausibleGainFactor = 0.8;
constexpr double MostPlausibleGainFactor = 1.25;

bool Saturated(const CalibrationReadings& readings, double fullScale);
// Why readings on the ADC range `rangeName` of `fullScale` (V) are no
// calibration point; empty when none of them is near the end of the range.
std::string SaturationProblem(const CalibrationReadings& readings, double fullScale,
                              const std::string& rangeName);
// Why the offset or the gain factor of a measured step is not plausible;
// empty when both are.
std::string ImplausibleStepProblem(const CalibrationStep& step);

// The two steps of each dialog, its first and its second mode. Zero: the
// zero alone, with no current. Gain: the potential's gain at its test
// signal; the current's zero and then its gain at full-scale current.
enum class CalibrationMode { Zero, Gain };

class RangeCalibration {
public:
    virtual ~RangeCalibration() = default;

    // Names of its ranges; item i is FirstRange() + i.
    virtual int FirstRange() = 0;
    virtual std::vector<std::string> RangeNames() = 0;
    // Its constants in the table it works on, indexed by range.
    virtual CalibrationTable::Array& Zeros() = 0;
    virtual CalibrationTable::Array& Gains() = 0;

    // The instrument just claimed, before anything is shown.
    virtual void Prepare() = 0;
    // The device as the steps begin, on `range` (the first) in Zero mode.
    // Returns the reference of that step, as Select does.
    virtual std::string Begin(int range) = 0;
    // The device ready for a step of `mode` on `range`. Returns the
    // reference that step assumes, as the user reads and types it: the
    // potential across the resistor in mV, or the resistor ("10.0 k");
    // empty when the device gives none.
    virtual std::string Select(CalibrationMode mode, int range) = 0;
    // The reference `text` in the unit Execute takes (V, ohm); false when
    // it reads as none.
    virtual bool ReadReference(const std::string& text, double& value) const = 0;
    // Why a range whose Select gave no reference cannot be calibrated.
    virtual std::string NoReferenceProblem() const = 0;
    // Settles, measures and corrects the constants of `range` by one step,
    // against `reference`. A refusal changes nothing; an implausible or
    // saturated reading is refused (ImplausibleStepProblem,
    // SaturationProblem).
    virtual CalibrationStep Execute(CalibrationMode mode, int range, double reference) = 0;
    // The steps that calibrate a whole range, in order.
    virtual std::vector<CalibrationMode> RangeSteps(bool zeroOnly) const = 0;

    struct RangeOutcome {
        std::string refused;   // empty when every step was done
        std::string reference; // the text of the last step's reference
    };
    // Every step of `range` (RangeSteps), each after its Select.
    // `reference`, when given, is the last step's reference; the others take
    // what Select gives. Ends after the step in hand once `stopped` says so.
    // A refused step leaves the constants of that step as they were; those
    // of the steps before it stay (the caller keeps a copy to drop them).
    RangeOutcome CalibrateRange(int range, bool zeroOnly,
                                const std::optional<std::string>& reference,
                                const std::function<bool()>& stopped);
};

} // namespace orvanex
