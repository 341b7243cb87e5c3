#pragma once
// The calibration constants: zero and gain per ADC range for the measured
// potential and per KVEL current range for the produced current. The file
// layer keeps them in kvel.cal, the acquisition layer applies them.

#include <array>
#include <cstddef>
#include <string>

namespace orvanex {

struct CalibrationTable {
    static constexpr int RangeCount = 8;
    static constexpr std::size_t FileSize = 384; // eight arrays of eight Real6
    using Array = std::array<double, RangeCount>;

    // In file order. The reserved arrays are kept and written unchanged.
    Array Reserved1Zero{};
    Array Reserved1Gain = Ones();
    Array Reserved2Zero{};
    Array Reserved2Gain = Ones();
    Array PotentialZero{}; // V, by ADC range
    Array PotentialGain = Ones();
    Array CurrentZero{}; // nominal output units, by KVEL range
    Array CurrentGain = Ones();

    bool operator==(const CalibrationTable&) const = default;

    // The eight arrays in file order.
    Array& ArrayAt(int index);
    const Array& ArrayAt(int index) const;

private:
    static Array Ones() {
        Array a;
        a.fill(1.0);
        return a;
    }
};

// The calibration a measurement was made with.
struct RunCalibration {
    bool Recorded = false; // false: not known, as for a data file (it does not keep it)
    std::string Source;    // where the constants came from (Document::CalibrationSource)
    CalibrationTable Constants{};
    bool operator==(const RunCalibration&) const = default;
};

// Whether a range index addresses the table; indices a driver reports
// outside 0..7 get no correction.
inline bool IsCalibrationRange(int range) {
    return range >= 0 && range < CalibrationTable::RangeCount;
}

} // namespace orvanex
