#pragma once
// O + n e- <=> R at a planar electrode, semi-infinite linear diffusion of
// both forms, Butler-Volmer kinetics, double layer and uncompensated
// resistance.

#include "simulator/cell_model.h"

#include <vector>

namespace orvanex::sim {

struct ElectrochemicalParameters {
    int n = 1;
    double area = 0.01;   // cm2
    double cOx = 0.2e-6;  // mol/cm3 in the bulk
    double cRed = 0.2e-6; // mol/cm3
    double dOx = 1e-5;    // cm2/s
    double dRed = 1e-5;
    double e0 = 0;    // V
    double k0 = 0.01; // cm/s; infinity: reversible (Nernst at the surface)
    double alpha = 0.5;
    double cdl = 20e-6;       // F/cm2
    double ru = 0;            // ohm, uncompensated
    double restPotential = 0; // V, used when one form is absent
    bool restGiven = false;
    double temperature = 298.15;
};

// The concentration profiles live on an exponentially expanding grid; time
// steps are implicit (extrapolated backward Euler) with an adaptive step
// size, taken lazily up to the time asked.
class ElectrochemicalCell final : public CellModel {
public:
    explicit ElectrochemicalCell(const ElectrochemicalParameters& p);
    void Reset(double t) override;
    void SetSource(double t, const Source& s) override;
    double Potential(double t) override;
    double Current() const override { return now_.current; }

    // Inspection for tests.
    double InterfacePotential() const { return now_.e; }
    double SurfaceOx() const { return now_.ox[0]; }
    double SurfaceRed() const { return now_.red[0]; }
    double RestPotential() const { return restE_; }
    long StepsTaken() const { return steps_; }

private:
    struct State {
        double t = 0;
        double e = 0;         // interface potential
        double current = 0;   // through the cell
        bool clipped = false; // held at the compliance
        std::vector<double> ox, red;
    };
    // What the backward sweep leaves at the electrode: the surface
    // concentrations are C0 = a + b * production for each form.
    struct Surface {
        double aO, bO, aR, bR;
    };
    void BuildGrid();
    // One backward Euler step of `h` from `from` into `to`.
    void EulerStep(const State& from, double h, State& to);
    // The interface condition of a step of `h` from `from` with the surface
    // relation `s`: sets the potential, current and clipping of `to` and
    // answers the flux of oxidation that goes with them.
    double SolveInterface(const Surface& s, const State& from, double h, State& to) const;
    // The full step of `h` (into scratchA_) and the two half steps (the
    // first into scratchB_; of the second only the interface values, in
    // scratchC_) from `now_`, the extrapolation of both into `out`, and the
    // error estimate of the concentrations, in units of their tolerance.
    template <bool SameD> double StepAndHalves(double h, State& out);
    // Advances `now_` by one error-controlled step of at most `limit`.
    void ControlledStep(double limit, State& out);
    void AdvanceExactly(double t);
    void EnsureAhead(double t);
    double Measured(const State& s) const;

    ElectrochemicalParameters p_;
    double f_; // nF/RT
    double bulkOx_, bulkRed_;
    double restE_;
    std::vector<double> x_, vol_, cOx_, cRed_; // grid and coupling D/dx
    Source source_;
    State now_, ahead_, scratchA_, scratchB_, scratchC_;
    bool aheadValid_ = false;
    double hNext_ = 1e-6;
    long steps_ = 0;
    std::vector<double> pOx_, qOx_, pRed_, qRed_;
    // Sweep coefficients of the full and the half steps, 10 arrays of the
    // grid's length side by side (see StepAndHalves).
    std::vector<double> sweep_;
};

} // namespace orvanex::sim
