#pragma once

namespace orvanex {

// What the user gives for Sand's estimate of a transition: n and A, and C to
// get D or D to get C. `given` false: no estimate.
struct SandInput {
    bool given = false;
    bool concentrationGiven = true; // true: C given, D estimated
    double n = 0;
    double area = 0;          // cm2
    double concentration = 0; // mmol/L
    double diffusion = 0;     // cm2/s
    bool operator==(const SandInput&) const = default;
};

// What the user asked of the analysis in this session; no file keeps it.
struct AnalysisChoices {
    bool marks = false;        // transition times and step edges on the graph
    bool printResults = false; // a results block on the printed report
    SandInput sand;
    bool operator==(const AnalysisChoices&) const = default;
};

} // namespace orvanex
