#pragma once
// A stored measurement followed through its program's steps as the run
// followed it while measuring: each point's cycle and where steps ended on
// their potential. The exports and `info` replay the points with this, so
// a reader of the file finds the same ends and cycles as the run did.

#include "model/program_steps.h"
#include "model/record.h"

#include <string>
#include <vector>

namespace orvanex {

// A step's end as it is told: the point that met the limit, its time (s)
// and potential (V), the statement and the cycle text ("" outside cycles).
struct ToldStepEnd {
    std::size_t point = 0;
    double time = 0, potential = 0;
    int statement = 0;
    std::string cycle;
};
ToldStepEnd TellStepEnd(const ExtendedProgram& program, const StepEnd& end);

// Whether some step of the program lies in a cycle.
bool HasCycles(const ExtendedProgram& program);

struct StepReplay {
    bool extended = false;                // the program has the new forms
    bool cycles = false;                  // HasCycles: a cycle column belongs to the outputs
    std::vector<std::string> pointCycles; // CycleText of each point, when `cycles`
    std::vector<ToldStepEnd> ends;
};
StepReplay ReplaySteps(const std::string& programText, double period, double potentialUnitFactor,
                       const Points& points);
// Of a record's points, with the unit factor of its own potential axis (the
// defaults' for texts that do not parse, as a loaded document has them).
StepReplay ReplaySteps(const MethodRecord& record, const Points& points);

} // namespace orvanex
