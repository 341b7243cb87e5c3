/*
 * Follows stored points through the steps of their program and words the result for output. The
 * program text is expanded once, the points go to one StepTracker in index order, and only then
 * are its per-point steps and its step ends read. A program without the extended forms returns
 * early, with no cycles and no ends. The record overload only derives the unit factor and passes
 * on.
 */
#include "model/step_replay.h"

#include "model/units.h"

namespace orvanex {

ToldStepEnd TellStepEnd(const ExtendedProgram& program, const StepEnd& end) {
    ToldStepEnd told{end.point, end.time, end.potential, 0, {}};
    // A step index past the program's steps leaves statement 0 and an empty cycle text.
    if (end.step < program.steps.size()) {
        told.statement = program.steps[end.step].statementNumber;
        told.cycle = CycleText(program.steps[end.step].cycle);
    }
    return told;
}

bool HasCycles(const ExtendedProgram& program) {
    for (const ProgramStep& s : program.steps)
        if (!s.cycle.empty()) return true;
    return false;
}

StepReplay ReplaySteps(const std::string& programText, double period, double potentialUnitFactor,
                       const Points& points) {
    StepReplay replay;
    const ExtendedProgram program = ExpandProgram(programText, period, potentialUnitFactor);
    replay.extended = program.extended;
    if (!program.extended) return replay;
    replay.cycles = HasCycles(program);
    StepTracker tracker(program);
    for (std::size_t k = 0; k < points.size(); ++k)
        tracker.Take(k, points[k].Time, points[k].Potential);
    if (replay.cycles) {
        // An out-of-range step adds an empty text instead of being skipped, so entries keep the
        // order of PointSteps.
        replay.pointCycles.reserve(points.size());
        for (std::size_t step : tracker.PointSteps())
            replay.pointCycles.push_back(
                step < program.steps.size() ? CycleText(program.steps[step].cycle) : "");
    }
    for (const StepEnd& end : tracker.Ends())
        replay.ends.push_back(TellStepEnd(program, end));
    return replay;
}

StepReplay ReplaySteps(const MethodRecord& record, const Points& points) {
    // ParseAxis writes its result only on success, so these defaults survive texts that it
    // refuses.
    AxisRange potential = DefaultPotentialAxis();
    ParsePotentialAxis(record.PotentialMinText.str(), record.PotentialMaxText.str(), potential);
    return ReplaySteps(record.ProgramText.str(), record.Period, potential.UnitFactor, points);
}

} // namespace orvanex
