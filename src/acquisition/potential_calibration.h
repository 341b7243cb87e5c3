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
    // `realPotential` (V). A refusal changes nothing.
    CalibrationStep Execute(PotentialMode mode, int range, double realPotential);

private:
    Driver& driver_;
    CalibrationTable& table_;
};

} // namespace orvanex
