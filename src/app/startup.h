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
};

// In this order: the points empty, the defaults, the configuration file, the
// calibration file, the axes, the program, the start directory. A file that
// is missing or damaged leaves its defaults; the texts returned say why, in
// the order met, for the caller to show.
std::vector<std::string> StartDocument(Document& doc, CalibrationTable& calibration,
                                       const StartupFiles& files = {});

} // namespace orvanex
