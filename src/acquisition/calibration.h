#pragma once
// The calibration corrections the measurement run applies to every output
// value and every measured value. The table is in model/calibration_table.h,
// its file kvel.cal in files/calibration_file.h.

#include "model/calibration_table.h"

namespace orvanex {

// (reading - PotentialZero[r]) * PotentialGain[r]
double CorrectPotential(const CalibrationTable& table, double reading, int adcRange);
// (nominal - CurrentZero[r]) * CurrentGain[r]
double CorrectOutput(const CalibrationTable& table, double nominal, int kvelRange);

} // namespace orvanex
