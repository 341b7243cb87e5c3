/*
 * Finds the zero and gain of one current range by sending its current through a reference resistor
 * and reading the voltage across it. Execute works on a copy of the calibration table, corrects
 * both its outputs and its readings with that copy, and stores it only once the checks have
 * passed. The zero is measured first; in gain mode a full-scale reading follows with the new zero
 * already applied. The other methods list the ranges, suggest a resistor and prepare the device
 * for the caller that runs the steps.
 */
#include "acquisition/current_calibration.h"

#include "acquisition/calibration.h"
#include "model/units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvanex {

CurrentCalibration::CurrentCalibration(Driver& driver, CalibrationTable& table)
    : driver_(driver), table_(table) {}

void CurrentCalibration::SetUpDevice() {
    driver_.AdcPrepare();
    driver_.DacSelectRange(2.0);
}

int CurrentCalibration::FirstRange() {
    return driver_.KvelFirstRange();
}

std::vector<std::string> CurrentCalibration::RangeNames() {
    const int first = driver_.KvelFirstRange();
    const int last = driver_.KvelLastRange();
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(driver_.KvelRangeName(std::uint8_t(i)));
    return names;
}

void CurrentCalibration::Prepare() {
    SetUpDevice();
}

std::string CurrentCalibration::Begin(int range) {
    return Select(CalibrationMode::Zero, range);
}

std::string CurrentCalibration::Select(CalibrationMode, int range) {
    SelectRange(range);
    return SuggestedResistor(range);
}

bool CurrentCalibration::ReadReference(const std::string& text, double& ohms) const {
    return ParseResistance(text, ohms);
}

std::string CurrentCalibration::NoReferenceProblem() const {
    return "the device reports no full-scale current for this range";
}

std::vector<CalibrationMode> CurrentCalibration::RangeSteps(bool zeroOnly) const {
    return {zeroOnly ? CalibrationMode::Zero : CalibrationMode::Gain};
}

void CurrentCalibration::SelectRange(int range) {
    driver_.KvelSelectRange(std::uint8_t(range));
}

std::string CurrentCalibration::SuggestedResistor(int range) {
    const double fullScale = driver_.KvelRangeFullScale(std::uint8_t(range));
    // Written as a negated comparison so that NaN is refused too; an infinite full scale would
    // otherwise suggest 0 ohm.
    if (!(fullScale > 0) || !std::isfinite(fullScale)) return {};
    // A full scale of 1 mA (0.001 A) suggests 1000 ohm.
    return FormatResistance(1 / fullScale);
}

CalibrationStep CurrentCalibration::Execute(CalibrationMode mode, int r, double ohms) {
    // The range indexes the zero and gain arrays below, so it is checked before they or the device
    // are touched.
    if (!IsCalibrationRange(r))
        return RefusedStep("The device reports range " + std::to_string(r) +
                           ", which has no place in the calibration table (ranges 0 to 7).");
    const double fs = driver_.KvelRangeFullScale(std::uint8_t(r));
    if (!(fs > 0) || !std::isfinite(fs))
        return RefusedStep("The device reports no full-scale current for this range, so it cannot "
                           "be calibrated.");
    if (!(ohms > 0) || !std::isfinite(ohms))
        return RefusedStep("The reference resistor must be more than 0 ohm.");
    const double scale = fs * ohms; // V across the resistor at full-scale current

    // The constants as this Execute finds them; they change only at its end.
    CalibrationTable found = table_;
    Driver& d = driver_;
    d.AdcSelectInput(d.AdcCurrentInput(), 2.0);
    d.AdcPrepare();
    d.DacSelectRange(1.1);
    // A nominal 0 is sent with the stored zero already applied, so the reading shows only the
    // error that zero leaves. This is why the result is added to the zero and does not replace it.
    d.DacOutput(CorrectOutput(found, 0, r));
    d.KvelReset();
    d.KvelSelectRange(std::uint8_t(r));
    d.KvelModeProgram();
    d.KvelSetElectrodes(2);
    d.KvelActivate();
    d.TimerDelay(200.0);
    // Readings on a range the input no longer covers, or a step that is far
    // from what the resistor should give, leave the constants as they were.
    auto refuse = [&d](std::string problem) {
        d.KvelStandby();
        return RefusedStep(std::move(problem));
    };
    // Saturation is reported through `problem` while a value is still returned, so test `problem`
    // before using the result.
    auto measure = [&d, &found](std::string& problem) {
        const CalibrationReadings readings = TakeReadings(d);
        const std::uint8_t input = d.AdcCurrentInput(), range = d.AdcCurrentRange();
        const double fullScale = d.AdcRangeFullScale(input, range);
        if (Saturated(readings, fullScale))
            problem = SaturationProblem(readings, fullScale, d.AdcRangeName(input, range));
        return CorrectPotential(found, readings.mean, range);
    };
    std::string problem;
    const double v0 = measure(problem);
    if (!problem.empty()) return refuse(problem);
    // V0 / R is the residual current; over FS it is in nominal output units.
    found.CurrentZero[r] += v0 / scale;

    CalibrationStep step;
    // With a scale of 1 V, a reading of 2 mV gives 0.002. A positive residual raises the zero,
    // which lowers later outputs.
    step.offset = v0 / scale;
    // An offset that is not finite skips this test but also makes the zero not finite, so it is
    // refused as unusable further down.
    if (std::isfinite(step.offset))
        if (problem = ImplausibleStepProblem(step); !problem.empty()) return refuse(problem);
    bool usable = std::isfinite(found.CurrentZero[r]);
    if (usable && mode == CalibrationMode::Gain) {
        // The copy now holds the new zero but still the old gain, so the reading shows the gain
        // error without the offset.
        d.DacOutput(CorrectOutput(found, 1.0, r));
        d.TimerDelay(200.0);
        const double v1 = measure(problem);
        if (!problem.empty()) return refuse(problem);
        if (v1 == 0)
            return refuse("The reading at full-scale current is 0 V, so the gain cannot be "
                          "found; nothing was changed. Check the resistor and its connection.");
        // V1 / (FS R): the produced current as a fraction of full scale, 1
        // when the gain is right.
        found.CurrentGain[r] = found.CurrentGain[r] / (v1 / scale);
        // At a scale of 1 V, a reading of 0.98 V gives a factor of about 1.02, the same factor by
        // which the gain has just grown.
        step.gainFactor = scale / v1;
        usable = std::isfinite(found.CurrentGain[r]) && std::isfinite(step.gainFactor);
        if (usable)
            if (problem = ImplausibleStepProblem(step); !problem.empty()) return refuse(problem);
    }
    // Standby comes before the last test, so success and refusal both leave the device at rest.
    d.KvelStandby();
    if (!usable) return RefusedStep("The readings give no usable constants; nothing was changed.");
    table_ = found;
    step.done = true;
    return step;
}

} // namespace orvanex
