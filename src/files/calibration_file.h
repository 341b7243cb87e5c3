#pragma once
// kvel.cal, the calibration file: 384 bytes, the eight arrays of the
// calibration table in file order, eight Real6 each, no header.

#include "model/calibration_table.h"

#include <cstdint>
#include <string>

namespace orvanex {

// The 384-byte record, field by field: array a, entry i at 48 * a + 6 * i.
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
    // Why the file could not be used, in a few words ("No such file or
    // directory", "12 bytes instead of 384"); empty when it was loaded.
    std::string reason;
};

// Fills `table` from kvel.cal in `directory` (the current directory when
// empty) or, when the file is missing or unusable, with the defaults. The
// table is always either the file's record or the defaults, never a mixture.
CalibrationLoadResult LoadCalibration(CalibrationTable& table, const std::string& directory = {});
// The same from a calibration file of any name; its messages name it.
CalibrationLoadResult LoadCalibrationFile(CalibrationTable& table, const std::string& path);

// Where the calibration in use came from, as a measurement states it: the
// full path of the file read or written, or one of these.
constexpr const char* DefaultCalibrationSource = "the instrument's defaults (no kvel.cal)";
constexpr const char* UnsavedCalibrationSource = "changed in a calibration dialog, not saved";
// The full path of `path`, for CalibrationSource (the current directory in
// front of a relative one).
std::string CalibrationFileSource(const std::string& path);

// Replaces kvel.cal in `directory` (current directory when empty) with
// WriteFileAtomically, as every file of the program: a failed save leaves the
// previous file intact, a symbolic link is written through and the file keeps
// its mode. On failure returns false with a message for the user in `error`.
bool SaveCalibration(const CalibrationTable& table, const std::string& directory,
                     std::string& error);
bool SaveCalibration(const CalibrationTable& table, std::string& error);

} // namespace orvanex
