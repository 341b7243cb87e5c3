#pragma once
// The document start-up the window and the command line share.

#include "files/calibration_file.h"
#include "files/config_file.h"
#include "model/record.h"

#include <string>
#include <vector>

namespace orvanex {

// Where start-up reads the files from.
struct StartupFiles {
    std::string configurationPath = ConfigurationFileName;
    std::string calibrationDirectory; // kvel.cal there; empty: the current directory
    // When not empty, this calibration file in place of kvel.cal (orvanex run
    // --calibration). Its failure is no notice: the caller refuses it.
    std::string calibrationFile;
};

// What start-up found of the calibration file, for a caller that says it.
struct StartupCalibration {
    std::string path;   // the file looked at (full path)
    bool named = false; // StartupFiles::calibrationFile
    CalibrationLoadResult loaded;
};

// In this order: the points empty, the defaults, the configuration file, the
// calibration file, the axes, the program, the start directory. A file that
// is missing or damaged leaves its defaults; the texts returned say why, in
// the order met, for the caller to show. Sets CalibrationSource.
std::vector<std::string> StartDocument(Document& doc, CalibrationTable& calibration,
                                       const StartupFiles& files = {},
                                       StartupCalibration* found = nullptr);

// The line that names the calibration a run measures with: the file read,
// or that none was found (or could be used) and the defaults apply.
std::string CalibrationInUseText(const StartupCalibration& found);
// Why a calibration file named on the command line cannot be used (it is
// missing, unreadable or damaged); empty when it was read.
std::string CalibrationFileRefusal(const StartupCalibration& found);

} // namespace orvanex
