/*
 * Calibrates the potential input range by range against a signal the instrument produces itself.
 * Begin puts the hardware into a known state, Select applies a test signal and returns the
 * expected potential in millivolts, and Execute takes readings and corrects one entry of the
 * shared calibration table. The zero step comes before the gain step because the gain is worked
 * out from a reading already corrected by the stored zero. A refused step leaves the table as it
 * was.
 */
#include "acquisition/potential_calibration.h"

#include "acquisition/calibration.h"
#include "model/units.h"

#include <cmath>
#include <string>

namespace orvanex {

PotentialCalibration::PotentialCalibration(Driver& driver, CalibrationTable& table,
                                           std::uint8_t input)
    : driver_(driver), table_(table), input_(input) {}

void PotentialCalibration::SelectInput(std::uint8_t input) {
    driver_.AdcSelectRange(input, driver_.AdcFirstRange());
}

void PotentialCalibration::SetUpDevice() {
    driver_.DacSelectRange(2.0);
    // Output goes to zero before the electrodes are set and the KVEL is activated, so no earlier
    // output value is still applied then.
    driver_.DacOutput(0.0);
    // With a range of exactly 100 uA, 1.0 of output gives 1 V across 10 kOhm,
    // which the expected potential of the Range signal assumes.
    driver_.KvelSelectRangeFor(0.0001);
    driver_.KvelReset();
    driver_.KvelSetElectrodes(2);
    driver_.KvelModeProgram();
    driver_.KvelModeClose();
    driver_.KvelActivate();
    driver_.AdcPrepare();
}

void PotentialCalibration::Prepare() {
    SelectInput(input_);
}

std::string PotentialCalibration::Begin(int) {
    SetUpDevice();
    return "0";
}

std::string PotentialCalibration::Select(CalibrationMode mode, int range) {
    return std::to_string(ApplyTestSignal(mode, range));
}

// Takes millivolts and hands back volts, so "1600" gives 1.6; on text that does not parse, volts
// keeps its old value.
bool PotentialCalibration::ReadReference(const std::string& text, double& volts) const {
    double millivolts = 0;
    if (!ParseNumber(text, millivolts)) return false;
    volts = millivolts / 1000;
    return true;
}

std::vector<CalibrationMode> PotentialCalibration::RangeSteps(bool zeroOnly) const {
    if (zeroOnly) return {CalibrationMode::Zero};
    return {CalibrationMode::Zero, CalibrationMode::Gain};
}

int PotentialCalibration::FirstRange() {
    return driver_.AdcFirstRange();
}

std::vector<std::string> PotentialCalibration::RangeNames() {
    const int first = driver_.AdcFirstRange();
    const int last = driver_.AdcLastRange();
    std::vector<std::string> names;
    // The int counter also ends when the last range is 255, where a std::uint8_t would wrap to 0.
    // Entry 0 belongs to FirstRange(), not necessarily to range 0.
    for (int i = first; i <= last; ++i)
        names.push_back(driver_.AdcRangeName(driver_.AdcCurrentInput(), std::uint8_t(i)));
    return names;
}

long PotentialCalibration::ApplyTestSignal(CalibrationMode mode, int range) {
    double v = 0;
    if (mode == CalibrationMode::Zero) {
        driver_.KvelModeClose();
        driver_.KvelActivate();
    } else {
        v = driver_.AdcRangeFullScale(driver_.AdcCurrentInput(), std::uint8_t(range));
        // Needed before the limit below, since NaN compares false with 2.0 and would reach the
        // output.
        if (!std::isfinite(v)) v = 0;
        if (v > 2.0) v = 2.0;
        driver_.KvelModeProgram();
        driver_.KvelActivate();
    }
    driver_.DacSelectRange(2.0);
    // The current output is calibrated per KVEL current range, as in the
    // run; the range is the one that covers 100 uA, asked for here because
    // the reset after its selection may have changed it.
    driver_.DacOutput(CorrectOutput(table_, 0.8 * v, driver_.KvelCurrentRange()));
    driver_.AdcSelectRange(driver_.AdcCurrentInput(), std::uint8_t(range));
    // The same 80 % of v as the output, in millivolts: a 5 V range is limited to 2 V, giving
    // output 1.6 and 1600 here; a 0.5 V range gives 0.4 and 400.
    return std::lround(v * 800);
}

CalibrationStep PotentialCalibration::Execute(CalibrationMode mode, int r, double realPotential) {
    const double p = realPotential;
    // A gain step with 0 V would store a gain of 0, after which the zero step could no longer
    // divide by it.
    if (!std::isfinite(p) || (mode == CalibrationMode::Gain && p == 0))
        return RefusedStep(InvalidPotentialText);
    // Must precede the table accesses, which use r as an index.
    if (!IsCalibrationRange(r))
        return RefusedStep("The device reports range " + std::to_string(r) +
                           ", which has no place in the calibration table (ranges 0 to 7).");
    const double zero = table_.PotentialZero[r];
    const double gain = table_.PotentialGain[r];
    if (mode == CalibrationMode::Zero && gain == 0)
        return RefusedStep("The gain of this range is 0, so its zero cannot be found. "
                           "Type a gain other than 0 first.");

    driver_.TimerDelay(100.0);
    const CalibrationReadings readings = TakeReadings(driver_);
    const double m = CorrectPotential(table_, readings.mean, r);
    if (!std::isfinite(m)) return RefusedStep("The reading is not a number; nothing was changed.");

    CalibrationStep step;
    const std::uint8_t input = driver_.AdcCurrentInput();
    const double fullScale = driver_.AdcRangeFullScale(input, std::uint8_t(r));
    if (Saturated(readings, fullScale))
        return RefusedStep(
            SaturationProblem(readings, fullScale, driver_.AdcRangeName(input, std::uint8_t(r))));
    if (mode == CalibrationMode::Zero) {
        // (x - zero') * gain = P for the same raw reading x; with P = 0 the
        // new zero is the raw reading itself.
        const double newZero = zero + (m - p) / gain;
        // Example: zero 0.01, gain 2 and raw reading 0.02 give m = 0.02, so the new zero is 0.01 +
        // 0.02 / 2 = 0.02.
        if (!std::isfinite(newZero))
            return RefusedStep("The reading gives no usable zero; nothing was changed.");
        // The shift as a share of full scale, 0.05 V on 5 V being 0.01; without a positive full
        // scale it counts as 0 instead of dividing.
        step.offset = fullScale > 0 ? (m - p) / fullScale : 0;
        if (std::string problem = ImplausibleStepProblem(step); !problem.empty())
            return RefusedStep(problem);
        table_.PotentialZero[r] = newZero;
    } else {
        // Also catches a stored gain of 0, which makes every corrected reading 0.
        if (m == 0)
            return RefusedStep("The corrected reading is 0 V, so the gain cannot be found; nothing "
                               "was changed. Check the reference resistor and its connection.");
        // The reading already contains the old gain, so that is scaled, not replaced: gain 2, p =
        // 1.6 and m = 1.5 give about 2.133, a factor of 1.067.
        const double newGain = gain * p / m;
        if (!std::isfinite(newGain))
            return RefusedStep("The reading gives no usable gain; nothing was changed.");
        step.gainFactor = p / m;
        if (std::string problem = ImplausibleStepProblem(step); !problem.empty())
            return RefusedStep(problem);
        // Written only after the plausibility check has passed; later corrected readings of this
        // range use it at once.
        table_.PotentialGain[r] = newGain;
    }
    step.done = true;
    return step;
}

} // namespace orvanex
