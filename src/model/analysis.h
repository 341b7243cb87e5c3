#pragma once
// What a galvanostatic curve is read for, from its measured points only:
// the transition time of each constant-current step, the ohmic drop at each
// edge of the current, and a slope with its uncertainty. The methods and
// their accuracy are told in docs/analysis.md.

#include "model/program_steps.h"
#include "model/record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// The least-squares line potential = slope * (time - meanTime) + meanPotential.
struct LineStats {
    bool solved = false; // false: fewer than two times
    std::size_t n = 0;
    double slope = 0;         // V/s
    double slopeError = 0;    // standard error of the slope (0 with two points)
    double meanTime = 0;      // s
    double meanPotential = 0; // V
    double meanError = 0;     // standard error of the line at meanTime
    double rSquared = 0;      // 1 when the points lie on the line
    double residualSd = 0;    // of the points about the line (0 with two points)
    double At(double t) const { return meanPotential + slope * (t - meanTime); }
};
// Over points first..last (inclusive, in order), each at its time plus `shift`.
LineStats FitLineStats(const Points& points, std::size_t first, std::size_t last, double shift = 0);
// Over the points with from <= time <= to; n == 0 when none lie there.
LineStats FitTimeWindow(const Points& points, double from, double to);

// Faraday's constant, C/mol.
constexpr double Faraday = 96485.33212;

struct TransitionTime {
    std::size_t step = 0;            // index into the program's steps
    int statement = 0;               // 1-based
    std::string cycle;               // CycleText, "" outside cycles
    std::size_t first = 0, last = 0; // the step's points
    double start = 0;                // s, when its current was set
    double current = 0;              // A
    bool found = false;
    std::string reason;      // why none was found
    double tau = 0;          // s from the step's start
    double tauError = 0;     // s
    double itau = 0;         // A s^1/2: |i| tau^1/2
    LineStats plateau, rise; // the two tangents (at the middle of each point's window)
};

struct OhmicDrop {
    std::size_t point = 0;        // the first point after the edge
    double time = 0;              // s, the edge
    double before = 0, after = 0; // A
    bool found = false;
    std::string reason;
    double potential = 0;  // V: the potential before the edge, extrapolated to it
    double drop = 0;       // V: potential after less before, at the edge
    double resistance = 0; // ohm: drop / (after - before)
    std::size_t pointsBefore = 0, pointsAfter = 0;
};

struct Analysis {
    std::vector<TransitionTime> transitions; // every LEVEL step with a current
    std::vector<OhmicDrop> drops;            // every edge between LEVEL/OPEN steps
};

// The points fitted before an edge (a line) and after it (a line and the
// square root of the time since the edge; a line when fewer lie there).
constexpr std::size_t DropPoints = 3;
constexpr std::size_t DropPointsAfter = 4;
// Fewest points of a step for a transition time.
constexpr std::size_t TransitionMinPoints = 20;

// The steps as the run followed them (StepTracker), for `period` (s).
Analysis AnalyzeMeasurement(const ExtendedProgram& program, double period, const Points& points);
// Of a record's points, with the unit factors of its axis texts.
Analysis AnalyzeMeasurement(const MethodRecord& record, const Points& points);

// Sand: i tau^1/2 = n F A C (pi D)^1/2 / 2, with A in cm2, C in mol/cm3, D in cm2/s.
double SandConcentration(double itau, double n, double area, double diffusion);
double SandDiffusion(double itau, double n, double area, double concentration);

} // namespace orvanex
