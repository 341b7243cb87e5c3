#pragma once
// The forms of the current program beyond its four statements, which the
// splitting rules skip (a reader that does not know them runs the program
// without them, never another program), and the program as a run with them
// executes it:
//
//   UNTIL(>E);  UNTIL(<E);   after a LEVEL or LINEAR: the step ends at the
//                            first point whose averaged potential is at least
//                            (>) or at most (<) E, in the potential axis's
//                            unit; several after one step: the first met ends it
//   CYCLE(N); ... NEXT;      the statements between repeat N times (N a whole
//                            number from 1); cycles nest
//   WINDOW(MIN,MAX);         the safety window: a point outside it ends the run
//                            at once with the circuit open
//
// A program without them (`Extended()` false) runs exactly as the splitting,
// compiling and scheduling rules of current_program.h say.

#include "model/current_program.h"
#include "model/record.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// Deepest nesting of cycles.
constexpr int MaxCycleDepth = 4;

// A step's end on the potential: `upward` ends at a potential >= Limit,
// else at one <= Limit (V).
struct PotentialLimit {
    bool upward = true;
    double Limit = 0;
};

// One step of the program as the run executes it, cycles unrolled.
struct ProgramStep {
    Statement statement{Statement::Level};
    int statementNumber = 0; // 1-based, among the recognised statements of the text
    std::vector<PotentialLimit> limits;
    // The iteration (1-based) of each enclosing cycle, outermost first.
    std::vector<int> cycle;
    double points = 0; // as BuildSchedule counts them for the period (0: none)
};

// The program with its new forms, for one period and the potential axis's
// unit factor (its limits in V).
struct ExtendedProgram {
    std::vector<ProgramStep> steps;
    bool extended = false; // an UNTIL, CYCLE, NEXT or WINDOW was recognised
    std::optional<std::pair<double, double>> window; // V, min <= max
};
ExtendedProgram ExpandProgram(const std::string& programText, double period,
                              double potentialUnitFactor);

// What each new form of the text does, or why it was left out (which
// ProgramWarnings tells): the piece's offset in the text and a sentence's
// end ("repeats the statements up to its NEXT 5 times").
struct FormNote {
    std::size_t piece = 0;
    std::string text;
    bool leftOut = false; // not taken: a warning; else what it does
};
using FormNotes = std::vector<FormNote>;
FormNotes ProgramFormNotes(const std::string& programText);

// "2" for the second pass of a cycle, "2.3" for the third pass of a cycle in
// the second pass of another; empty outside every cycle.
std::string CycleText(const std::vector<int>& cycle);

// Where a step ended on its potential.
struct StepEnd {
    std::size_t step = 0;  // index into ExtendedProgram::steps
    std::size_t point = 0; // the point that met the limit: the step's last
    double time = 0, potential = 0;
};

// Follows a run, or a stored measurement, through an extended program point
// by point: which step each point belongs to and where steps ended on their
// potential. The run and the readers of a data file use it alike, so both
// find the same ends in the same points.
class StepTracker {
public:
    explicit StepTracker(const ExtendedProgram& program);
    // Room for `points` points, so that taking them allocates nothing (a
    // run reserves before its clock starts).
    void Reserve(std::size_t points);
    // Point `index` (0-based, in order) with its time and measured potential.
    // True when it ends its step on a potential limit: the next point
    // belongs to the next step that has points.
    bool Take(std::size_t index, double time, double potential);
    // The step of each point taken (index into the program's steps).
    const std::vector<std::size_t>& PointSteps() const { return pointSteps_; }
    const std::vector<StepEnd>& Ends() const { return ends_; }
    // The step the next point belongs to; steps.size() past the end.
    std::size_t NextStep() const { return step_; }

private:
    void SkipEmpty();
    const ExtendedProgram& program_;
    std::size_t step_ = 0;
    double inStep_ = 0; // points of the current step taken
    std::vector<std::size_t> pointSteps_;
    std::vector<StepEnd> ends_;
};

// Replaces the points from `firstIndex` on with the schedule of the steps
// from `fromStep` on, on the grid firstIndex x period, at most MaxPoints in
// all; returns the count. Times and currents as BuildSchedule makes them, so
// that a program without new forms schedules exactly as it does.
std::size_t ScheduleSteps(const ExtendedProgram& program, std::size_t fromStep,
                          std::size_t firstIndex, double period, double currentUnitFactor,
                          Points& points);

// What a program will do, before it runs.
struct ProgramPlan {
    double duration = 0; // every step in full (s), within the cap
    double shortest = 0; // every potential-ended step ending at its first point
    double charge = 0;   // sum of I x period over the scheduled points (C)
    double absoluteCharge = 0;
    double points = 0;        // without the cap
    bool cut = false;         // beyond MaxPoints
    double fittingPeriod = 0; // the shortest period (0.1 ms steps) within the cap
    int limitedSteps = 0;     // steps that may end on a potential
    int cycles = 0;           // CYCLE statements
    std::optional<std::pair<double, double>> window;
    // The planned current: (time s, current A) corners, steps in full.
    std::vector<std::pair<double, double>> curve;
};
ProgramPlan PlanProgram(const std::string& programText, double period, double currentUnitFactor,
                        double potentialUnitFactor);

} // namespace orvanex
