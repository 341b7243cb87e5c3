#pragma once
// The supervision of "orvanex run" once its values were accepted: the run on
// a thread of its own, the stop signals and their escalation, the hang
// watch, progress and --stream on the watching thread, then the final
// report and the files asked for.

#include <cstdio>

namespace orvanex {

struct CalibrationTable;
struct Document;
struct RunArguments;
class Driver;

// Measures `doc` on `driver` and writes what `args` ask for; returns the
// run's exit status. A run whose instrument stopped answering ends the
// process from here (std::_Exit) once the points measured were written.
int SuperviseConsoleRun(Document& doc, const CalibrationTable& calibration,
                        const RunArguments& args, Driver& driver, std::FILE* out, std::FILE* err);

} // namespace orvanex
