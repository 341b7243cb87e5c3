#include "acquisition/potential_calibration.h"

#include "acquisition/calibration.h"
#include "model/units.h"

#include <cmath>

namespace orvanex {

namespace {

CalibrationStep Refused(std::string message) {
    CalibrationStep step;
    step.message = std::move(message);
    return step;
}

} // namespace

CalibrationReadings TakeReadings(Driver& d) {
    double sum = 0;
    CalibrationReadings readings;
    for (int i = 0; i < CalibrationReadingCount; ++i) {
        d.AdcStartConversion();
        const double v = d.AdcReadValue();
        sum += v;
        // A value that is no number wins: the mean is none either.
        if (!(std::fabs(v) <= std::fabs(readings.peak))) readings.peak = v;
        d.TimerDelay(0.1);
    }
    readings.mean = sum / CalibrationReadingCount;
    return readings;
}

double AverageReading(Driver& d) {
    return TakeReadings(d).mean;
}

bool Saturated(const CalibrationReadings& readings, double fullScale) {
    return fullScale > 0 && std::isfinite(fullScale) && std::isfinite(readings.peak) &&
           std::fabs(readings.peak) >= SaturatedFraction * fullScale;
}

std::string SaturationProblem(const CalibrationReadings& readings, double fullScale,
                              const std::string& rangeName) {
    if (!Saturated(readings, fullScale)) return {};
    return "On the " + rangeName + " range the input reads " +
           FormatFixed(readings.peak * 1000, 3) +
           " mV, at the end of the range: it is saturated, so this is no calibration point. "
           "Check the reference resistor and its connection; nothing was changed.";
}

std::string ImplausibleStepProblem(const CalibrationStep& step) {
    const char* tail = ": check the reference resistor and its connection; nothing was changed.";
    if (!(std::fabs(step.offset) <= MostPlausibleOffset))
        return "The reading is " + FormatFixed(step.offset * 100, 1) + " % of full scale off zero" +
               tail;
    if (!(step.gainFactor >= LeastPlausibleGainFactor &&
          step.gainFactor <= MostPlausibleGainFactor))
        return "The reading is " + FormatFixed((1 / step.gainFactor - 1) * 100, 1) +
               " % off the expected value" + tail;
    return {};
}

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
    return std::lround(v * 800);
}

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
    const CalibrationReadings readings = TakeReadings(driver_);
    const double m = CorrectPotential(table_, readings.mean, r);
    if (!std::isfinite(m)) return Refused("The reading is not a number; nothing was changed.");

    CalibrationStep step;
    const std::uint8_t input = driver_.AdcCurrentInput();
    const double fullScale = driver_.AdcRangeFullScale(input, std::uint8_t(r));
    if (Saturated(readings, fullScale))
        return Refused(
            SaturationProblem(readings, fullScale, driver_.AdcRangeName(input, std::uint8_t(r))));
    if (mode == PotentialMode::Zero) {
        // (x - zero') * gain = P for the same raw reading x; with P = 0 the
        // new zero is the raw reading itself.
        const double newZero = zero + (m - p) / gain;
        if (!std::isfinite(newZero))
            return Refused("The reading gives no usable zero; nothing was changed.");
        step.offset = fullScale > 0 ? (m - p) / fullScale : 0;
        if (std::string problem = ImplausibleStepProblem(step); !problem.empty())
            return Refused(problem);
        table_.PotentialZero[r] = newZero;
    } else {
        if (m == 0)
            return Refused("The corrected reading is 0 V, so the gain cannot be found; nothing "
                           "was changed. Check the reference resistor and its connection.");
        const double newGain = gain * p / m;
        if (!std::isfinite(newGain))
            return Refused("The reading gives no usable gain; nothing was changed.");
        step.gainFactor = p / m;
        if (std::string problem = ImplausibleStepProblem(step); !problem.empty())
            return Refused(problem);
        table_.PotentialGain[r] = newGain;
    }
    step.done = true;
    return step;
}

} // namespace orvanex
