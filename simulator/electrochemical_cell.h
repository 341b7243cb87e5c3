#pragma once
// O + n e- <=> R at a planar electrode, semi-infinite linear diffusion of
// both forms, Butler-Volmer kinetics, double layer and uncompensated
// resistance; optionally R -> Z in the solution (first order) and a second
// couple O2 + n2 e- <=> R2 at the same electrode.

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
    // R -> Z, 1/s, acting on the R beyond its bulk value (which therefore
    // stays an equilibrium state); 0: none.
    double kChem = 0;
    // The second couple; absent while both concentrations are 0. Its
    // missing form starts in equilibrium with the first couple's rest
    // potential, at most 1/1000 of the present one.
    int n2 = 1;
    double c2Ox = 0, c2Red = 0; // mol/cm3
    double d2Ox = 1e-5, d2Red = 1e-5;
    double e02 = -0.5;
    double k02 = 0.01;
    double alpha2 = 0.5;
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
    // The second couple's, 0 without it.
    double SurfaceOx2() const { return now_.ox2.empty() ? 0.0 : now_.ox2[0]; }
    double SurfaceRed2() const { return now_.red2.empty() ? 0.0 : now_.red2[0]; }
    double RestPotential() const { return restE_; }
    long StepsTaken() const { return steps_; }

private:
    struct State {
        double t = 0;
        double e = 0;         // interface potential
        double current = 0;   // through the cell
        bool clipped = false; // held at the compliance
        std::vector<double> ox, red;
        std::vector<double> ox2, red2; // the second couple, if any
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
    // With `Two` the second couple's surface `s2` joins, and its flux goes
    // into `j2`.
    template <bool Two>
    double SolveInterface(const Surface& s, const Surface& s2, const State& from, double h,
                          State& to, double& j2) const;
    double SolveInterface(const Surface& s, const State& from, double h, State& to) const {
        double unused;
        return SolveInterface<false>(s, s, from, h, to, unused);
    }
    // The full step of `h` (into scratchA_) and the two half steps (the
    // first into scratchB_; of the second only the interface values, in
    // scratchC_) from `now_`, the extrapolation of both into `out`, and the
    // error estimate of the concentrations, in units of their tolerance.
    template <bool SameD> double StepAndHalves(double h, State& out);
    // The same for the general cell (the follow-up reaction or the second
    // couple): each diffusing form is a lane, lanes of the same diffusion
    // coefficient and reaction share their elimination.
    void SetUpLanes();
    double LanesStepAndHalves(double h, State& out);
    void LanesEulerStep(const State& from, double h, State& to);
    // Eliminates every matrix for the step 1/`invH` into the arrays `set`
    // (0: full, 1: half step).
    void EliminateMatrices(double invH, int set);
    // Each lane's right-hand side from `from` on the elimination `set`,
    // into the arrays `into`.
    void LaneRightHandSides(const State& from, double invH, int set, int into);
    // The surfaces of both couples from the elimination `set` and the
    // right-hand sides `rhs`.
    void LaneSurfaces(int set, int rhs, Surface& s1, Surface& s2) const;
    // The profiles of `to` from the right-hand sides `rhs` and the fluxes.
    void LaneProfiles(int set, int rhs, double j1, double j2, State& to);
    double SolveLanes(const Surface& s1, const Surface& s2, const State& from, double h, State& to,
                      double& j2) const;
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

    // The general cell (lanes_ empty: the single couple above).
    struct Lane {
        std::vector<double> State::*form;
        double bulk;
        int matrix;
        int couple;   // 0 or 1
        double sign;  // of the oxidation flux in its production
        double scale; // of its error: tolerance times its couple's larger bulk value
    };
    struct Matrix {
        const std::vector<double>* coupling;
        double rate; // of the reaction
    };
    bool second_ = false;
    double f2_ = 0;
    double bulkOx2_ = 0, bulkRed2_ = 0;
    std::vector<double> cOx2_, cRed2_;
    std::vector<Lane> lanes_;
    std::vector<Matrix> matrices_;
    // Per matrix and step set (0: full, 1: half step): Q and the pivots'
    // reciprocals; per lane: two right-hand sides (P).
    std::vector<double> elim_, rhs_;
    std::size_t At(int m, int set, int which) const {
        return (std::size_t(m) * 4 + std::size_t(set) * 2 + std::size_t(which)) * vol_.size();
    }
    double* Q(int m, int set) { return elim_.data() + At(m, set, 0); }
    double* Inv(int m, int set) { return elim_.data() + At(m, set, 1); }
    const double* Inv(int m, int set) const { return elim_.data() + At(m, set, 1); }
    double* P(int l, int r) {
        return rhs_.data() + (std::size_t(l) * 2 + std::size_t(r)) * vol_.size();
    }
    const double* P(int l, int r) const {
        return rhs_.data() + (std::size_t(l) * 2 + std::size_t(r)) * vol_.size();
    }
};

} // namespace orvanex::sim
