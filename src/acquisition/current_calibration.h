#pragma once
// The current calibration: the zero and, in a full calibration, the gain of
// one KVEL current range at a time, from the potential across a reference
// resistor connected in place of the cell. The readings go through the
// potential calibration of the ADC range that covers 2 V. Shared by the
// calibration dialog (command 604) and "orvanex calibrate current".

#include "acquisition/potential_calibration.h"
#include "driver/driver.h"
#include "model/calibration_table.h"
#include "model/units.h" // FormatResistance, ParseResistance

#include <string>
#include <vector>

namespace orvanex {

enum class CurrentMode { ZeroOnly, Full };

class CurrentCalibration {
public:
    CurrentCalibration(Driver& driver, CalibrationTable& table);

    // The device before the dialog opens: ADC prepared, output range for 2 V.
    void SetUpDevice();

    int FirstRange();
    // Names of the current ranges; item i is FirstRange() + i.
    std::vector<std::string> RangeNames();
    void SelectRange(int range);
    // The resistor across which the range's full-scale current gives 1 V;
    // empty when the device reports no full scale for the range.
    std::string SuggestedResistor(int range);

    // Zeroes `range` (no current programmed) and, in Full mode, corrects its
    // gain at full-scale current, with `ohms` the reference resistor. The
    // device is put to rest afterwards. A refusal changes nothing.
    CalibrationStep Execute(CurrentMode mode, int range, double ohms);

private:
    Driver& driver_;
    CalibrationTable& table_;
};

} // namespace orvanex
