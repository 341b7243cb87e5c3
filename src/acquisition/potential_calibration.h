#pragma once
// The potential calibration: the zero and the gain of one ADC range at a
// time, measured across the 10 kOhm reference resistor while the device works
// as a galvanostat. The steps that touch the instrument are here, shared by
// the calibration dialog (command 603) and "orvanex calibrate potential"; both
// work on a copy of the calibration table and hand it back themselves.

#include "acquisition/range_calibration.h"
#include "driver/driver.h"
#include "model/calibration_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanex {

constexpr const char* InvalidPotentialText = "Invalid value of potential";

// Zero mode: no current. Gain mode ("Range" in the dialog): 80 % of the
// range's full scale (at most 1.6 V) across the resistor. The reference is
// the potential really across the resistor.
class PotentialCalibration : public RangeCalibration {
public:
    // `input` is the ADC input that Prepare selects.
    PotentialCalibration(Driver& driver, CalibrationTable& table, std::uint8_t input = 0);

    // The ADC input with its lowest range (before the dialog opens).
    void SelectInput(std::uint8_t input);
    // The device as the dialog opens: no current, cell connected in the
    // CLOSE state across the reference resistor, the 100 uA current range.
    void SetUpDevice();

    int FirstRange() override;
    std::vector<std::string> RangeNames() override;
    CalibrationTable::Array& Zeros() override { return table_.PotentialZero; }
    CalibrationTable::Array& Gains() override { return table_.PotentialGain; }

    // SelectInput of the constructor's input.
    void Prepare() override;
    // SetUpDevice; "0". Prepare has selected the input's first range.
    std::string Begin(int range) override;
    // ApplyTestSignal, in whole mV.
    std::string Select(CalibrationMode mode, int range) override;
    // A number of mV.
    bool ReadReference(const std::string& text, double& volts) const override;
    std::string NoReferenceProblem() const override { return InvalidPotentialText; }
    // The zero, then unless `zeroOnly` the gain.
    std::vector<CalibrationMode> RangeSteps(bool zeroOnly) const override;

    // The test signal of `mode` on `range`. Returns the potential that
    // should appear, in whole mV.
    long ApplyTestSignal(CalibrationMode mode, int range);

    // Settles, averages and corrects the zero (Zero mode) or the gain (Gain
    // mode) of `range` so that the corrected reading equals
    // `realPotential` (V). A refusal changes nothing: a saturated input, an
    // implausible result and a division by 0 are refused.
    CalibrationStep Execute(CalibrationMode mode, int range, double realPotential) override;

private:
    Driver& driver_;
    CalibrationTable& table_;
    std::uint8_t input_;
};

} // namespace orvanex
