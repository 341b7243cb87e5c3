/*
 * Picks a calibration array by its position in file order, 0 to 7.
 */
#include "calibration_table.h"

namespace orvanex {

CalibrationTable::Array& CalibrationTable::ArrayAt(int index) {
    Array* arrays[] = {&Reserved1Zero, &Reserved1Gain, &Reserved2Zero, &Reserved2Gain,
                       &PotentialZero, &PotentialGain, &CurrentZero,   &CurrentGain};
    return *arrays[index];
}

const CalibrationTable::Array& CalibrationTable::ArrayAt(int index) const {
    // Casting const away reuses the single order list; the returned reference is const again.
    return const_cast<CalibrationTable*>(this)->ArrayAt(index);
}

} // namespace orvanex
