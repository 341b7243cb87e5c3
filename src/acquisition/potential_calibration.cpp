/*
 * Corrects the zero or the gain of one ADC range by comparing an averaged reading with the
 * potential the caller says is really there. The input and the device are set up first;
 * ApplyTestSignal then puts out a known current and selects the ADC range, and Execute measures on
 * that range and rewrites one table entry. Execute corrects its reading with the table it edits,
 * so a zero found in one step already counts when the gain is sought in the next.
 */
#include "acquisition/potential_calibration.h"

#include "acquisition/calibration.h"

#include <cmath>

namespace orvanex {

namespace {

// `done` keeps its default of false, which is how the caller tells a refusal from a result.
CalibrationStep Refused(std::string message) {
    CalibrationStep step;
    step.message = std::move(message);
    return step;
}

} // namespace

double AverageReading(Driver& d) {
    double sum = 0;
    // The pauses alone take 2000 x 0.1 ms = 0.2 s, to which the conversions add their own time.
    for (int i = 0; i < CalibrationReadingCount; ++i) {
        d.AdcStartConversion();
        sum += d.AdcReadValue();
        d.TimerDelay(0.1);
    }
    return sum / CalibrationReadingCount;
}

// Both references are kept, so the driver and the table must outlive this object; Execute edits
// the table in place.
PotentialCalibration::PotentialCalibration(Driver& driver, CalibrationTable& table)
    : driver_(driver), table_(table) {}

void PotentialCalibration::SelectInput(std::uint8_t input) {
    driver_.AdcSelectRange(input, driver_.AdcFirstRange());
}

void PotentialCalibration::SetUpDevice() {
    driver_.DacSelectRange(2.0);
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

int PotentialCalibration::FirstRange() {
    return driver_.AdcFirstRange();
}

std::vector<std::string> PotentialCalibration::RangeNames() {
    const int first = driver_.AdcFirstRange();
    const int last = driver_.AdcLastRange();
    std::vector<std::string> names;
    // The counter is an int because a std::uint8_t would wrap and never pass a last range of 255.
    for (int i = first; i <= last; ++i)
        names.push_back(driver_.AdcRangeName(driver_.AdcCurrentInput(), std::uint8_t(i)));
    return names;
}

long PotentialCalibration::ApplyTestSignal(PotentialMode mode, int range) {
    double v = 0;
    if (mode == PotentialMode::Zero) {
        driver_.KvelModeClose();
        driver_.KvelActivate();
    } else {
        v = driver_.AdcRangeFullScale(driver_.AdcCurrentInput(), std::uint8_t(range));
        // A full scale that is not a number must not reach the output; the signal becomes 0
        // instead.
        if (!std::isfinite(v)) v = 0;
        // Keeps the current within the 100 uA range: a 10 V range gives v = 2, so the output is
        // 1.6 and 1600 mV is returned, while a 0.5 V range gives 0.4 and 400 mV.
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
    return std::lround(v * 800);
}

// Measures on whichever ADC range is selected but corrects with entry r, so ApplyTestSignal must
// have been called with the same range before. The arguments are checked before the table is
// indexed or the device is read.
CalibrationStep PotentialCalibration::Execute(PotentialMode mode, int r, double realPotential) {
    const double p = realPotential;
    if (!std::isfinite(p) || (mode == PotentialMode::Range && p == 0))
        return Refused(InvalidPotentialText);
    if (!IsCalibrationRange(r))
        return Refused("The device reports range " + std::to_string(r) +
                       ", which has no place in the calibration table (ranges 0 to 7).");
    const double zero = table_.PotentialZero[r];
    const double gain = table_.PotentialGain[r];
    if (mode == PotentialMode::Zero && gain == 0)
        return Refused("The gain of this range is 0, so its zero cannot be found. "
                       "Type a gain other than 0 first.");

    driver_.TimerDelay(100.0);
    const double m = CorrectPotential(table_, AverageReading(driver_), r);
    if (!std::isfinite(m)) return Refused("The reading is not a number; nothing was changed.");

    CalibrationStep step;
    const double fullScale = driver_.AdcRangeFullScale(driver_.AdcCurrentInput(), std::uint8_t(r));
    if (mode == PotentialMode::Zero) {
        // (x - zero') * gain = P for the same raw reading x; with P = 0 the
        // new zero is the raw reading itself.
        const double newZero = zero + (m - p) / gain;
        if (!std::isfinite(newZero))
            return Refused("The reading gives no usable zero; nothing was changed.");
        table_.PotentialZero[r] = newZero;
        // A fraction of full scale: 0.003 V too high on a 0.05 V range gives 0.06. An unknown full
        // scale leaves 0.
        step.offset = fullScale > 0 ? (m - p) / fullScale : 0;
    } else {
        if (m == 0)
            return Refused("The corrected reading is 0 V, so the gain cannot be found; nothing "
                           "was changed. Check the reference resistor and its connection.");
        // With gain 1, a real 1.6 V read as 1.5625 V gives a new gain of 1.024.
        const double newGain = gain * p / m;
        if (!std::isfinite(newGain))
            return Refused("The reading gives no usable gain; nothing was changed.");
        table_.PotentialGain[r] = newGain;
        step.gainFactor = p / m;
    }
    step.done = true;
    return step;
}

} // namespace orvanex
