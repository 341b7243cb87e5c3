#pragma once
// The potential calibration: the zero and the gain of one ADC range at a
// time, measured across the 10 kOhm reference resistor while the device works
// as a galvanostat. The steps that touch the instrument are here, shared by
// the calibration dialog (command 603) and "orvanex calibrate potential"; both
// work on a copy of the calibration table and hand it back themselves.

#include "driver/driver.h"
#include "model/calibration_table.h"

#include <cstdint>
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

enum class PotentialMode { Zero, Range };

constexpr const char* InvalidPotentialText = "Invalid value of potential";

class PotentialCalibration {
public:
    PotentialCalibration(Driver& driver, CalibrationTable& table);

    // The ADC input with its lowest range (before the dialog opens).
    void SelectInput(std::uint8_t input);
    // The device as the dialog opens: no current, cell connected in the
    // CLOSE state across the reference resistor, the 100 uA current range.
    void SetUpDevice();

    int FirstRange();
    // Names of the ranges of the selected input; item i is FirstRange() + i.
    std::vector<std::string> RangeNames();

    // The test signal of `mode` on `range`: in Zero mode no current, in
    // Range mode 80 % of the range's full scale (at most 1.6 V) across the
    // resistor. Returns the potential that should appear, in whole mV.
    long ApplyTestSignal(PotentialMode mode, int range);

    // Settles, averages and corrects the zero (Zero mode) or the gain (Range
    // mode) of `range` so that the corrected reading equals
    // `realPotential` (V). A refusal changes nothing: a saturated input, an
    // implausible result and a division by 0 are refused.
    CalibrationStep Execute(PotentialMode mode, int range, double realPotential);

private:
    Driver& driver_;
    CalibrationTable& table_;
};

} // namespace orvanex
