#pragma once
// The loads the simulated galvanostat can drive. Each is fed by a current
// source with a compliance voltage and answers the potential of the working
// electrode against the reference at a time. Times are seconds on the
// instrument's clock and must not decrease between calls. Positive current
// is anodic.

namespace orvanex::sim {

// What the device puts around the load.
struct Source {
    double current = 0;        // A, what the source is set to
    bool driving = false;      // false: no current can flow (open, disconnected)
    double compliance = 10;    // V, limit of the voltage across the whole cell
    double seriesMeasured = 0; // ohm in series that the reading includes
    double seriesTotal = 0;    // ohm in series that the compliance sees
};

class CellModel {
public:
    virtual ~CellModel() = default;
    // Back to the initial state, at time t.
    virtual void Reset(double t) = 0;
    // The source changes at time t (no earlier than any previous call).
    virtual void SetSource(double t, const Source& source) = 0;
    // Potential at time t.
    virtual double Potential(double t) = 0;
    // Current actually flowing at the last evaluated time (below the set
    // current when the compliance limits it).
    virtual double Current() const = 0;
};

// The side of the compliance a voltage presses against: zero counts as
// positive.
inline double Sign(double v) {
    return v < 0 ? -1.0 : 1.0;
}

} // namespace orvanex::sim
