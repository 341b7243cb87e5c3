#pragma once
// The calibration constants: zero and gain per ADC range for the measured
// potential and per KVEL current range for the produced current, kept in
// kvel.cal (384 bytes: eight arrays of eight Real6, no header).

#include <array>
#include <cstdint>
#include <string>

namespace orvanex {

struct CalibrationTable {
    static constexpr int RangeCount = 8;
    static constexpr std::size_t FileSize = 384;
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

// Whether a range index addresses the table; indices a driver reports
// outside 0..7 get no correction.
inline bool IsCalibrationRange(int range) {
    return range >= 0 && range < CalibrationTable::RangeCount;
}

// (reading - PotentialZero[r]) * PotentialGain[r]
double CorrectPotential(const CalibrationTable& table, double reading, int adcRange);
// (nominal - CurrentZero[r]) * CurrentGain[r]
double CorrectOutput(const CalibrationTable& table, double nominal, int kvelRange);

// The 384-byte record, field by field.
void WriteCalibrationRecord(const CalibrationTable& table, std::uint8_t* out);
CalibrationTable ReadCalibrationRecord(const std::uint8_t* in);

constexpr const char* CalibrationFileName = "kvel.cal";

enum class CalibrationLoad {
    Loaded,     // from the file
    Missing,    // no file: defaults, nothing to tell
    Damaged,    // shorter than a record: defaults, tell the user
    Unreadable, // exists but cannot be read: defaults, tell the user
};

struct CalibrationLoadResult {
    CalibrationLoad status = CalibrationLoad::Missing;
    std::string message; // for the user; empty when there is nothing to tell
};

// Fills `table` from kvel.cal in `directory` (the current directory when
// empty) or, when the file is missing or unusable, with the defaults. The
// table is always either the file's record or the defaults, never a mixture.
CalibrationLoadResult LoadCalibration(CalibrationTable& table, const std::string& directory = {});

// Replaces kvel.cal in `directory` (current directory when empty) atomically:
// a temporary beside it is written, flushed to disk and renamed over it, so a
// failed save leaves the previous file intact. On failure returns false with
// a message for the user in `error`.
bool SaveCalibration(const CalibrationTable& table, const std::string& directory,
                     std::string& error);
bool SaveCalibration(const CalibrationTable& table, std::string& error);

} // namespace orvanex
