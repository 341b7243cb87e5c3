/*
 * Averages ADC conversions, judges whether readings and a measured step can count as a calibration
 * point, and runs the steps of one range in order. CalibrateRange gets its step list, device
 * set-up, reference parsing and correction from the derived class's overrides. The two problem
 * functions return text for the user, and an empty string means no objection.
 */
#include "acquisition/range_calibration.h"

#include "model/units.h"

#include <cmath>

namespace orvanex {

CalibrationStep RefusedStep(std::string message) {
    CalibrationStep step;
    step.message = std::move(message);
    return step;
}

CalibrationReadings TakeReadings(Driver& d) {
    double sum = 0;
    CalibrationReadings readings;
    for (int i = 0; i < CalibrationReadingCount; ++i) {
        d.AdcStartConversion();
        const double v = d.AdcReadValue();
        sum += v;
        // A value that is no number wins: the mean is none either.
        if (!(std::fabs(v) <= std::fabs(readings.peak))) readings.peak = v;
        // The pauses alone spread the 2000 conversions over about 0.2 s.
        d.TimerDelay(0.1);
    }
    readings.mean = sum / CalibrationReadingCount;
    return readings;
}

double AverageReading(Driver& d) {
    return TakeReadings(d).mean;
}

bool Saturated(const CalibrationReadings& readings, double fullScale) {
    // A full scale that is zero, negative or not finite never counts as saturated. Magnitudes are
    // compared, so either end counts: at 2 V, a peak of -1.97 V does.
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
    // Negated so that a NaN offset is refused too; the gain check below does the same.
    if (!(std::fabs(step.offset) <= MostPlausibleOffset))
        return "The reading is " + FormatFixed(step.offset * 100, 1) + " % of full scale off zero" +
               tail;
    // The text inverts the factor to describe the reading: 0.5 gives 100.0 % off, 2 gives -50.0 %.
    if (!(step.gainFactor >= LeastPlausibleGainFactor &&
          step.gainFactor <= MostPlausibleGainFactor))
        return "The reading is " + FormatFixed((1 / step.gainFactor - 1) * 100, 1) +
               " % off the expected value" + tail;
    return {};
}

RangeCalibration::RangeOutcome
RangeCalibration::CalibrateRange(int range, bool zeroOnly,
                                 const std::optional<std::string>& reference,
                                 const std::function<bool()>& stopped) {
    RangeOutcome outcome;
    const std::vector<CalibrationMode> steps = RangeSteps(zeroOnly);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Asked only between steps, so the first always runs, and stopping leaves `refused` empty.
        if (i > 0 && stopped()) break;
        outcome.reference = Select(steps[i], range);
        // Select has still run, since it readies the device; only its text is replaced.
        if (reference && i + 1 == steps.size()) outcome.reference = *reference;
        double value = 0;
        if (!ReadReference(outcome.reference, value)) {
            outcome.refused = NoReferenceProblem();
            break;
        }
        const CalibrationStep step = Execute(steps[i], range, value);
        if (!step.done) {
            outcome.refused = step.message;
            break;
        }
    }
    return outcome;
}

} // namespace orvanex
