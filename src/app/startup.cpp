/*
 * Fills a document in layers: defaults, then the files read over them, then the axes and program
 * derived from the result.
 */
#include "app/startup.h"

#include "files/paths.h"
#include "model/current_program.h"

namespace orvanex {

std::vector<std::string> StartDocument(Document& doc, CalibrationTable& calibration,
                                       const StartupFiles& files) {
    std::vector<std::string> notices;
    doc.Data.clear();
    ResetToDefaults(doc);
    FileResult config = ReadConfiguration(doc, files.configurationPath);
    if (!config.message.empty()) notices.push_back(config.message);
    CalibrationLoadResult loaded = LoadCalibration(calibration, files.calibrationDirectory);
    if (!loaded.message.empty()) notices.push_back(loaded.message);
    // The axes come before the program, whose values are read in the current axis unit.
    ParseAxes(doc);
    CompileProgram(doc);
    // The full path is kept: a cut directory would name another one.
    doc.StartDirectory = CurrentDirectory();
    return notices;
}

} // namespace orvanex
