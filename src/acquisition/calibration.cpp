/*
 * Subtracts a range's zero before multiplying by its gain. A value whose range number has no place
 * in the table comes back unchanged, so the arrays are not indexed with it.
 */
#include "acquisition/calibration.h"

namespace orvanex {

double CorrectPotential(const CalibrationTable& t, double reading, int adcRange) {
    if (!IsCalibrationRange(adcRange)) return reading;
    return (reading - t.PotentialZero[adcRange]) * t.PotentialGain[adcRange];
}

double CorrectOutput(const CalibrationTable& t, double nominal, int kvelRange) {
    if (!IsCalibrationRange(kvelRange)) return nominal;
    return (nominal - t.CurrentZero[kvelRange]) * t.CurrentGain[kvelRange];
}

} // namespace orvanex
