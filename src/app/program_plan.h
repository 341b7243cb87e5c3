#pragma once
// A current program's plan as people read it: the lines the parameters
// dialog shows while the program is typed and `orvanex plan` prints, made
// from PlanProgram (model/program_steps.h) so that both tell the same.

#include "model/program_steps.h"
#include "model/record.h"

#include <string>
#include <vector>

namespace orvanex {

// The plan of a record-form program (Windows-1252, CR LF) at `period`
// seconds, its values read in `currentAxis`'s unit and its potentials in
// `potentialAxis`'s.
ProgramPlan PlanOf(const std::string& programRecord, double period, const AxisRange& currentAxis,
                   const AxisRange& potentialAxis);

// One line each, in ASCII: the duration; for steps that may
// end on their potential the shortest and longest run; the charge passed,
// signed and absolute; the points against MaxPoints and the shortest period
// that fits; the cycles and the safety window when the program has them.
// Potentials are shown in `potentialAxis`'s unit.
std::vector<std::string> PlanLines(const ProgramPlan& plan, const AxisRange& potentialAxis);

// A value with an SI prefix and four significant digits: "200 uC",
// "1.5 mC", "0 C". Independent of the locale.
std::string QuantityText(double value, const char* unit);
// Seconds as "16 s", and from a minute on with the clock: "5400 s (1:30:00)".
std::string DurationText(double seconds);

} // namespace orvanex
