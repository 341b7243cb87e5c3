#pragma once
// The current calibration: the zero and, in a full calibration, the gain of
// one KVEL current range at a time, from the potential across a reference
// resistor connected in place of the cell. The readings go through the
// potential calibration of the ADC range that covers 2 V. Shared by the
// calibration dialog (command 604) and "orvanex calibrate current".

#include "acquisition/range_calibration.h"
#include "driver/driver.h"
#include "model/calibration_table.h"
#include "model/units.h" // FormatResistance, ParseResistance

#include <string>
#include <vector>

namespace orvanex {

// Zero mode ("Only zeroing" in the dialog): the zero alone. Gain mode
// ("Full calibration"): the zero, then the gain. The reference is the
// resistor.
class CurrentCalibration : public RangeCalibration {
public:
    CurrentCalibration(Driver& driver, CalibrationTable& table);

    // The device before the dialog opens: ADC prepared, output range for 2 V.
    void SetUpDevice();

    int FirstRange() override;
    std::vector<std::string> RangeNames() override;
    CalibrationTable::Array& Zeros() override { return table_.CurrentZero; }
    CalibrationTable::Array& Gains() override { return table_.CurrentGain; }

    // SetUpDevice.
    void Prepare() override;
    // Select of `range`.
    std::string Begin(int range) override;
    // SelectRange; SuggestedResistor. The mode needs nothing else.
    std::string Select(CalibrationMode mode, int range) override;
    // ParseResistance.
    bool ReadReference(const std::string& text, double& ohms) const override;
    std::string NoReferenceProblem() const override;
    // One step: the Gain step zeroes first.
    std::vector<CalibrationMode> RangeSteps(bool zeroOnly) const override;

    void SelectRange(int range);
    // The resistor across which the range's full-scale current gives 1 V;
    // empty when the device reports no full scale for the range.
    std::string SuggestedResistor(int range);

    // Zeroes `range` (no current programmed) and, in Gain mode, corrects its
    // gain at full-scale current, with `ohms` the reference resistor. The
    // device is put to rest afterwards. A refusal changes nothing.
    CalibrationStep Execute(CalibrationMode mode, int range, double ohms) override;

private:
    Driver& driver_;
    CalibrationTable& table_;
};

} // namespace orvanex
