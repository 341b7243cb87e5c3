/*
 * Builds the document a program start works on and words what was found of the calibration file.
 * StartDocument resets the document, reads the configuration and the constants, and derives the
 * axes and the program from the result. What it learns of the calibration goes out through
 * `found`, and the two text functions turn that record into a sentence for the user. Problems are
 * returned as text, not shown here.
 */
#include "app/startup.h"

#include "files/paths.h"
#include "model/current_program.h"
#include "model/utf8.h"

namespace orvanex {

std::vector<std::string> StartDocument(Document& doc, CalibrationTable& calibration,
                                       const StartupFiles& files, StartupCalibration* found) {
    std::vector<std::string> notices;
    doc.Data.clear();
    ResetToDefaults(doc);
    FileResult config = ReadConfiguration(doc, files.configurationPath);
    if (!config.message.empty()) notices.push_back(config.message);
    StartupCalibration calibrationFound;
    calibrationFound.named = !files.calibrationFile.empty();
    calibrationFound.path = CalibrationFileSource(
        calibrationFound.named ? files.calibrationFile
                               : JoinPath(files.calibrationDirectory, CalibrationFileName));
    calibrationFound.loaded = calibrationFound.named
                                  ? LoadCalibrationFile(calibration, calibrationFound.path)
                                  : LoadCalibration(calibration, files.calibrationDirectory);
    // A named file's failure shows only in `found` and in CalibrationSource, so a caller that
    // names one has to pass `found` and ask CalibrationFileRefusal.
    if (!calibrationFound.named && !calibrationFound.loaded.message.empty())
        notices.push_back(calibrationFound.loaded.message);
    // A file that was looked at but not loaded is not named as the source, because its constants
    // are not the ones in use.
    doc.CalibrationSource = calibrationFound.loaded.status == CalibrationLoad::Loaded
                                ? calibrationFound.path
                                : DefaultCalibrationSource;
    if (found) *found = calibrationFound;
    // Both work on the document as the configuration file left it, so they follow
    // ReadConfiguration.
    ParseAxes(doc);
    CompileProgram(doc);
    // The full path is kept: a cut directory would name another one.
    doc.StartDirectory = CurrentDirectory();
    return notices;
}

std::string CalibrationInUseText(const StartupCalibration& found) {
    const std::string file = "\"" + TextForMessage(found.path) + "\"";
    const std::string folder = "\"" + TextForMessage(DirectoryOf(found.path)) + "\"";
    switch (found.loaded.status) {
    case CalibrationLoad::Loaded:
        return "calibration: " + file;
    case CalibrationLoad::Missing:
        return "no kvel.cal in " + folder + ": the instrument's default constants apply";
    // Reached for a file that exists but is damaged or unreadable.
    default:
        return file + " cannot be used: the instrument's default constants apply";
    }
}

std::string CalibrationFileRefusal(const StartupCalibration& found) {
    if (found.loaded.status == CalibrationLoad::Loaded) return {};
    return "--calibration: cannot use the calibration file \"" + TextForMessage(found.path) +
           "\": " + found.loaded.reason;
}

} // namespace orvanex
