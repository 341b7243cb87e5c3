#include "simulator/electrochemical_cell.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanex::sim {
namespace {

constexpr double Faraday = 96485.33212;     // C/mol
constexpr double GasConstant = 8.314462618; // J/(mol K)

// Grid: spacing at the electrode and growth factor; the far end covers the
// diffusion layer of an hour of electrolysis.
constexpr double GridSpanSeconds = 3600.0;
constexpr double GridGrowth = 1.03;
constexpr double TolerancePotential = 5e-6;     // V per step
constexpr double ToleranceConcentration = 1e-4; // of the larger bulk value
constexpr double MaxPotentialChange = 5e-3;     // V per step: the error estimate is blind at a clip
constexpr double MinStep = 1e-10;
constexpr double InstantStep = 1e-12;
} // namespace

ElectrochemicalCell::ElectrochemicalCell(const ElectrochemicalParameters& p) : p_(p) {
    f_ = p_.n * Faraday / (GasConstant * p_.temperature);
    bulkOx_ = p_.cOx;
    bulkRed_ = p_.cRed;
    // With one form absent, a trace of the other in equilibrium at the rest
    // potential keeps the start an equilibrium state.
    if (!(bulkOx_ > 0)) {
        double rest = p_.restGiven ? p_.restPotential : p_.e0 - 0.3;
        bulkOx_ = std::min(bulkRed_ * std::exp(f_ * (rest - p_.e0)), 1e-3 * bulkRed_);
    } else if (!(bulkRed_ > 0)) {
        double rest = p_.restGiven ? p_.restPotential : p_.e0 + 0.3;
        bulkRed_ = std::min(bulkOx_ * std::exp(-f_ * (rest - p_.e0)), 1e-3 * bulkOx_);
    }
    restE_ = p_.e0 + std::log(bulkOx_ / bulkRed_) / f_;
    second_ = p_.c2Ox > 0 || p_.c2Red > 0;
    if (second_) {
        f2_ = p_.n2 * Faraday / (GasConstant * p_.temperature);
        bulkOx2_ = p_.c2Ox;
        bulkRed2_ = p_.c2Red;
        if (!(bulkOx2_ > 0))
            bulkOx2_ = std::min(bulkRed2_ * std::exp(f2_ * (restE_ - p_.e02)), 1e-3 * bulkRed2_);
        else if (!(bulkRed2_ > 0))
            bulkRed2_ = std::min(bulkOx2_ * std::exp(-f2_ * (restE_ - p_.e02)), 1e-3 * bulkOx2_);
    }
    BuildGrid();
    if (second_ || p_.kChem > 0) SetUpLanes();
    Reset(0);
}

void ElectrochemicalCell::BuildGrid() {
    double dMax = std::max(p_.dOx, p_.dRed);
    double dMin = std::min(p_.dOx, p_.dRed);
    if (second_) {
        dMax = std::max({dMax, p_.d2Ox, p_.d2Red});
        dMin = std::min({dMin, p_.d2Ox, p_.d2Red});
    }
    double xMax = 6 * std::sqrt(dMax * GridSpanSeconds);
    double dx0 = 0.05 * std::sqrt(dMin * 1e-5);
    x_.assign(1, 0.0);
    double dx = dx0;
    while (x_.back() < xMax) {
        x_.push_back(x_.back() + dx);
        dx *= GridGrowth;
    }
    const std::size_t nodes = x_.size() - 1; // unknowns 0..nodes-1, bulk at x_[nodes]
    vol_.assign(nodes, 0.0);
    vol_[0] = (x_[1] - x_[0]) / 2;
    for (std::size_t i = 1; i < nodes; ++i)
        vol_[i] = (x_[i + 1] - x_[i - 1]) / 2;
    cOx_.assign(nodes, 0.0);
    cRed_.assign(nodes, 0.0);
    for (std::size_t i = 0; i < nodes; ++i) {
        cOx_[i] = p_.dOx / (x_[i + 1] - x_[i]);
        cRed_[i] = p_.dRed / (x_[i + 1] - x_[i]);
    }
    pOx_.assign(nodes, 0.0);
    qOx_.assign(nodes, 0.0);
    pRed_.assign(nodes, 0.0);
    qRed_.assign(nodes, 0.0);
    sweep_.assign(10 * nodes, 0.0);
    for (State* s : {&now_, &ahead_, &scratchA_, &scratchB_, &scratchC_}) {
        s->ox.assign(nodes, bulkOx_);
        s->red.assign(nodes, bulkRed_);
    }
}

void ElectrochemicalCell::Reset(double t) {
    now_.t = t;
    now_.e = restE_;
    now_.current = 0;
    now_.clipped = false;
    std::fill(now_.ox.begin(), now_.ox.end(), bulkOx_);
    std::fill(now_.red.begin(), now_.red.end(), bulkRed_);
    std::fill(now_.ox2.begin(), now_.ox2.end(), bulkOx2_);
    std::fill(now_.red2.begin(), now_.red2.end(), bulkRed2_);
    aheadValid_ = false;
    hNext_ = 1e-6;
}

namespace {
// Backward sweep of both species at once (two independent recurrences keep
// the processor busy): afterwards C0 = a + b * production and
// C[i] = P[i] + Q[i] * C[i-1]. With equal diffusion coefficients the two
// matrices are the same and share Q.
struct SweepOut {
    double aO, bO, aR, bR;
};
SweepOut Sweep(const std::vector<double>& vol, const std::vector<double>& gO,
               const std::vector<double>& gR, const std::vector<double>& oldO,
               const std::vector<double>& oldR, double bulkO, double bulkR, double h,
               std::vector<double>& PO, std::vector<double>& QO, std::vector<double>& PR,
               std::vector<double>& QR) {
    const std::size_t n = vol.size();
    const double invH = 1.0 / h;
    const bool same = &gO == &gR;
    double nPO = bulkO, nQO = 0, nPR = bulkR, nQR = 0;
    double invO = 0, invR = 0;
    for (std::size_t k = n; k-- > 0;) {
        const double vh = vol[k] * invH;
        const double lowerO = k > 0 ? gO[k - 1] : 0.0, upperO = gO[k];
        invO = 1.0 / (vh + lowerO + upperO - upperO * nQO);
        nPO = PO[k] = (vh * oldO[k] + upperO * nPO) * invO;
        nQO = QO[k] = lowerO * invO;
        if (same) {
            invR = invO;
            nPR = PR[k] = (vh * oldR[k] + upperO * nPR) * invO;
            nQR = QR[k] = nQO;
        } else {
            const double lowerR = k > 0 ? gR[k - 1] : 0.0, upperR = gR[k];
            invR = 1.0 / (vh + lowerR + upperR - upperR * nQR);
            nPR = PR[k] = (vh * oldR[k] + upperR * nPR) * invR;
            nQR = QR[k] = lowerR * invR;
        }
    }
    return {PO[0], invO, PR[0], invR};
}

void Unsweep(const std::vector<double>& PO, const std::vector<double>& QO,
             const std::vector<double>& PR, const std::vector<double>& QR, double o0, double r0,
             std::vector<double>& o, std::vector<double>& r) {
    o[0] = o0;
    r[0] = r0;
    for (std::size_t k = 1; k < PO.size(); ++k) {
        o[k] = PO[k] + QO[k] * o[k - 1];
        r[k] = PR[k] + QR[k] * r[k - 1];
    }
}
} // namespace

void ElectrochemicalCell::EulerStep(const State& from, double h, State& to) {
    const bool sameD = p_.dOx == p_.dRed;
    const SweepOut sw = Sweep(vol_, cOx_, sameD ? cOx_ : cRed_, from.ox, from.red, bulkOx_,
                              bulkRed_, h, pOx_, qOx_, pRed_, qRed_);
    const Surface s{sw.aO, sw.bO, sw.aR, sw.bR};
    const double j = SolveInterface(s, from, h, to);
    Unsweep(pOx_, qOx_, pRed_, qRed_, s.aO + s.bO * j, s.aR - s.bR * j, to.ox, to.red);
    to.t = from.t + h;
}

// Flux of oxidation (mol/cm2/s) of a couple at interface potential e, and its
// slope, for surface concentrations C0 = a + b * production. Written with
// exponentials of non-positive arguments only.
struct CoupleKinetics {
    double f, e0, alpha, invK0;
    bool reversible;
};
static double CoupleFlux(const CoupleKinetics& c, double aO, double bO, double aR, double bR,
                         double e, double& slope) {
    auto kinetic = [&](double x) { return c.reversible && x <= 0 ? 0.0 : std::exp(x) * c.invK0; };
    double u = c.f * (e - c.e0);
    double N, D, dN, dD;
    if (u <= 0) {
        double th = std::exp(u);
        double kappa = kinetic(c.alpha * u);
        N = th * aR - aO;
        D = kappa + th * bR + bO;
        dN = c.f * th * aR;
        dD = c.f * c.alpha * kappa + c.f * th * bR;
    } else {
        double em = std::exp(-u);
        double kappa = kinetic((c.alpha - 1) * u);
        N = aR - aO * em;
        D = kappa + bR + bO * em;
        dN = c.f * aO * em;
        dD = c.f * (c.alpha - 1) * kappa - c.f * bO * em;
    }
    slope = (dN * D - N * dD) / (D * D);
    return N / D;
}

template <bool Two>
double ElectrochemicalCell::SolveInterface(const Surface& s, const Surface& s2, const State& from,
                                           double h, State& to, double& j2) const {
    const double aO = s.aO, bO = s.bO, aR = s.aR, bR = s.bR;
    const double nfa2 = Two ? p_.n2 * Faraday * p_.area : 0.0;
    const CoupleKinetics second{f2_, p_.e02, p_.alpha2, std::isfinite(p_.k02) ? 1.0 / p_.k02 : 0.0,
                                !std::isfinite(p_.k02)};
    // The second couple's flux and slope at e.
    auto flux2 = [&](double e, double& slope) {
        return CoupleFlux(second, s2.aO, s2.bO, s2.aR, s2.bR, e, slope);
    };

    const double nfa = p_.n * Faraday * p_.area;
    const double cq = p_.cdl * p_.area / h;
    const bool reversible = !std::isfinite(p_.k0);
    const double inv_k0 = reversible ? 0.0 : 1.0 / p_.k0;
    const double alpha = p_.alpha;
    const double f = f_;

    // For a reversible couple the kinetic term is exp(x) * 0, which is 0 for
    // any x <= 0: the exponential is then skipped.
    auto kinetic = [&](double x) { return reversible && x <= 0 ? 0.0 : std::exp(x) * inv_k0; };
    // Flux of oxidation (mol/cm2/s) at interface potential e, and its slope.
    // Written with exponentials of non-positive arguments only.
    auto flux = [&](double e, double& slope) {
        double u = f * (e - p_.e0);
        double N, D, dN, dD;
        if (u <= 0) {
            double th = std::exp(u);
            double kappa = kinetic(alpha * u);
            N = th * aR - aO;
            D = kappa + th * bR + bO;
            dN = f * th * aR;
            dD = f * alpha * kappa + f * th * bR;
        } else {
            double em = std::exp(-u);
            double kappa = kinetic((alpha - 1) * u);
            N = aR - aO * em;
            D = kappa + bR + bO * em;
            dN = f * aO * em;
            dD = f * (alpha - 1) * kappa - f * bO * em;
        }
        slope = (dN * D - N * dD) / (D * D);
        return N / D;
    };

    const bool driving = source_.driving;
    const double set = source_.current;
    const double comp = source_.compliance;
    const double rt = p_.ru + source_.seriesTotal;
    auto sourceCurrent = [&](double e, double& slope) {
        slope = 0;
        if (!driving) return 0.0;
        if (rt <= 0) return set;
        double lo = (-comp - e) / rt, hi = (comp - e) / rt;
        if (set < lo) {
            slope = -1 / rt;
            return lo;
        }
        if (set > hi) {
            slope = -1 / rt;
            return hi;
        }
        return set;
    };
    auto residual = [&](double e, double& slope) {
        double js, ss;
        double j = flux(e, js);
        double src = sourceCurrent(e, ss);
        if constexpr (Two) {
            double js2;
            double jj2 = flux2(e, js2);
            slope = nfa * js + nfa2 * js2 + cq - ss;
            return nfa * j + nfa2 * jj2 + cq * (e - from.e) - src;
        }
        slope = nfa * js + cq - ss;
        return nfa * j + cq * (e - from.e) - src;
    };

    double lo, hi;
    if (!driving) {
        lo = -50;
        hi = 50;
    } else if (rt <= 0) {
        lo = -comp;
        hi = comp;
    } else {
        double lim = comp + std::fabs(set) * rt + 1e-3;
        lo = -lim;
        hi = lim;
    }
    double slope;
    double e;
    double rlo = residual(lo, slope), rhi = residual(hi, slope);
    if (!(rlo < 0))
        e = lo;
    else if (!(rhi > 0))
        e = hi;
    else {
        // Newton inside a shrinking bracket; the residual rises with e.
        e = std::clamp(from.e, lo, hi);
        for (int it = 0; it < 100; ++it) {
            double r = residual(e, slope);
            if (r == 0) break;
            if (r < 0)
                lo = e;
            else
                hi = e;
            double next = slope > 0 ? e - r / slope : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (std::fabs(next - e) < 1e-13 || hi - lo < 1e-13) {
                e = next;
                break;
            }
            e = next;
        }
    }
    double js;
    double j = flux(e, js);
    double faradaic = nfa * j;
    if constexpr (Two) {
        double js2;
        j2 = flux2(e, js2);
        faradaic += nfa2 * j2;
    } else {
        j2 = 0;
    }
    to.e = e;
    double ss;
    double src = sourceCurrent(e, ss);
    if (!driving) {
        to.clipped = false;
        to.current = 0;
    } else if (rt > 0) {
        to.clipped = ss != 0;
        to.current = src; // what flows is what the limited source delivers
    } else {
        to.clipped = e <= -comp || e >= comp;
        to.current = to.clipped ? faradaic + cq * (e - from.e) : set;
    }
    return j;
}

// The three Euler steps of one attempt in four passes over the grid, each
// with the arithmetic of EulerStep, so that the results are the same to the
// last bit. The elimination of a step depends on its size only: the full
// and the first half step are eliminated together (their recurrences are
// independent, so the processor overlaps their divisions), and the second
// half step reuses the elimination of the first.
template <bool SameD> double ElectrochemicalCell::StepAndHalves(double h, State& out) {
    const std::size_t n = vol_.size();
    const double hh = h / 2;
    const double invA = 1.0 / h, invB = 1.0 / hh;
    const double* vol = vol_.data();
    const double* gO = cOx_.data();
    const double* gR = SameD ? cOx_.data() : cRed_.data();
    double* w = sweep_.data();
    double* pAO = w;         // full step, then second half step: P of O
    double* pAR = w + n;     // ... of R
    double* qAO = w + 2 * n; // full step: Q of O
    double* qAR = w + 3 * n; // ... of R (unequal D)
    double* pBO = w + 4 * n; // first half step: P of O
    double* pBR = w + 5 * n;
    double* qBO = w + 6 * n; // half steps: Q and the pivots' reciprocals
    double* qBR = w + 7 * n;
    double* iBO = w + 8 * n;
    double* iBR = w + 9 * n;
    State& a = scratchA_;
    State& b = scratchB_;
    State& c = scratchC_;

    // Pass 1, backward: eliminate the full and the first half step.
    {
        const double* oO = now_.ox.data();
        const double* oR = now_.red.data();
        double nPAO = bulkOx_, nQAO = 0, nPAR = bulkRed_;
        double nPBO = bulkOx_, nQBO = 0, nPBR = bulkRed_;
        [[maybe_unused]] double nQAR = 0, nQBR = 0; // unequal D only
        double invAO = 0, invAR = 0, invBO = 0, invBR = 0;
        for (std::size_t k = n; k-- > 0;) {
            const double vhA = vol[k] * invA, vhB = vol[k] * invB;
            const double lowerO = k > 0 ? gO[k - 1] : 0.0, upperO = gO[k];
            invAO = 1.0 / (vhA + lowerO + upperO - upperO * nQAO);
            invBO = 1.0 / (vhB + lowerO + upperO - upperO * nQBO);
            nPAO = pAO[k] = (vhA * oO[k] + upperO * nPAO) * invAO;
            nQAO = qAO[k] = lowerO * invAO;
            nPBO = pBO[k] = (vhB * oO[k] + upperO * nPBO) * invBO;
            nQBO = qBO[k] = lowerO * invBO;
            iBO[k] = invBO;
            if constexpr (SameD) {
                invAR = invAO;
                invBR = invBO;
                nPAR = pAR[k] = (vhA * oR[k] + upperO * nPAR) * invAO;
                nPBR = pBR[k] = (vhB * oR[k] + upperO * nPBR) * invBO;
            } else {
                const double lowerR = k > 0 ? gR[k - 1] : 0.0, upperR = gR[k];
                invAR = 1.0 / (vhA + lowerR + upperR - upperR * nQAR);
                invBR = 1.0 / (vhB + lowerR + upperR - upperR * nQBR);
                nPAR = pAR[k] = (vhA * oR[k] + upperR * nPAR) * invAR;
                nQAR = qAR[k] = lowerR * invAR;
                nPBR = pBR[k] = (vhB * oR[k] + upperR * nPBR) * invBR;
                nQBR = qBR[k] = lowerR * invBR;
                iBR[k] = invBR;
            }
        }
        const Surface sa{pAO[0], invAO, pAR[0], invAR};
        const Surface sb{pBO[0], invBO, pBR[0], invBR};
        const double ja = SolveInterface(sa, now_, h, a);
        const double jb = SolveInterface(sb, now_, hh, b);
        // Pass 2, forward: both profiles.
        const double* qAr = SameD ? qAO : qAR;
        const double* qBr = SameD ? qBO : qBR;
        double* aO = a.ox.data();
        double* aR = a.red.data();
        double* bO = b.ox.data();
        double* bR = b.red.data();
        // The recurrences run in registers, not through the stores.
        double xAO = aO[0] = sa.aO + sa.bO * ja;
        double xAR = aR[0] = sa.aR - sa.bR * ja;
        double xBO = bO[0] = sb.aO + sb.bO * jb;
        double xBR = bR[0] = sb.aR - sb.bR * jb;
        for (std::size_t k = 1; k < n; ++k) {
            xAO = aO[k] = pAO[k] + qAO[k] * xAO;
            xAR = aR[k] = pAR[k] + qAr[k] * xAR;
            xBO = bO[k] = pBO[k] + qBO[k] * xBO;
            xBR = bR[k] = pBR[k] + qBr[k] * xBR;
        }
        a.t = now_.t + h;
        b.t = now_.t + hh;
    }

    // Pass 3, backward: the second half step on the first one's elimination.
    const double* iBr = SameD ? iBO : iBR;
    const double* qBr = SameD ? qBO : qBR;
    {
        const double* oO = b.ox.data();
        const double* oR = b.red.data();
        double nPO = bulkOx_, nPR = bulkRed_;
        for (std::size_t k = n; k-- > 0;) {
            const double vhB = vol[k] * invB;
            const double upperO = gO[k];
            const double upperR = SameD ? upperO : gR[k];
            nPO = pAO[k] = (vhB * oO[k] + upperO * nPO) * iBO[k];
            nPR = pAR[k] = (vhB * oR[k] + upperR * nPR) * iBr[k];
        }
    }
    const Surface sc{pAO[0], iBO[0], pAR[0], iBr[0]};
    const double jc = SolveInterface(sc, b, hh, c);
    c.t = b.t + hh;

    // Pass 4, forward: the second half step's profile, compared with the
    // full step and extrapolated, without keeping it.
    const double scaleC = std::max(bulkOx_, bulkRed_) * ToleranceConcentration;
    const double* aO = a.ox.data();
    const double* aR = a.red.data();
    double* xO = out.ox.data();
    double* xR = out.red.data();
    // The largest deviation of each form; a non-number never wins a
    // std::max against a number, so the two maxima give the same as one
    // running over both.
    double errO = 0, errR = 0;
    double cO = sc.aO + sc.bO * jc;
    double cR = sc.aR - sc.bR * jc;
    for (std::size_t k = 0;;) {
        errO = std::max(errO, std::fabs(cO - aO[k]) / scaleC);
        errR = std::max(errR, std::fabs(cR - aR[k]) / scaleC);
        xO[k] = 2 * cO - aO[k];
        xR[k] = 2 * cR - aR[k];
        if (++k == n) break;
        cO = pAO[k] + qBO[k] * cO;
        cR = pAR[k] + qBr[k] * cR;
    }
    return std::max(errO, errR);
}

void ElectrochemicalCell::SetUpLanes() {
    const std::size_t n = vol_.size();
    if (second_) {
        cOx2_.assign(n, 0.0);
        cRed2_.assign(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            cOx2_[i] = p_.d2Ox / (x_[i + 1] - x_[i]);
            cRed2_[i] = p_.d2Red / (x_[i + 1] - x_[i]);
        }
        for (State* s : {&now_, &ahead_, &scratchA_, &scratchB_, &scratchC_}) {
            s->ox2.assign(n, bulkOx2_);
            s->red2.assign(n, bulkRed2_);
        }
    }
    struct Form {
        std::vector<double> State::*form;
        double bulk, d, rate;
        const std::vector<double>* coupling;
        int couple;
        double sign, scale;
    };
    const double scale1 = std::max(bulkOx_, bulkRed_) * ToleranceConcentration;
    const double scale2 = std::max(bulkOx2_, bulkRed2_) * ToleranceConcentration;
    std::vector<Form> forms = {
        {&State::ox, bulkOx_, p_.dOx, 0.0, &cOx_, 0, 1.0, scale1},
        {&State::red, bulkRed_, p_.dRed, p_.kChem, &cRed_, 0, -1.0, scale1},
    };
    if (second_) {
        forms.push_back({&State::ox2, bulkOx2_, p_.d2Ox, 0.0, &cOx2_, 1, 1.0, scale2});
        forms.push_back({&State::red2, bulkRed2_, p_.d2Red, 0.0, &cRed2_, 1, -1.0, scale2});
    }
    std::vector<std::pair<double, double>> kinds; // (D, rate) of each matrix
    for (const Form& f : forms) {
        int m = 0;
        while (m < int(kinds.size()) && kinds[std::size_t(m)] != std::pair{f.d, f.rate})
            ++m;
        if (m == int(kinds.size())) {
            kinds.emplace_back(f.d, f.rate);
            matrices_.push_back({f.coupling, f.rate});
        }
        lanes_.push_back({f.form, f.bulk, m, f.couple, f.sign, f.scale});
    }
    elim_.assign(matrices_.size() * 4 * n, 0.0);
    rhs_.assign(lanes_.size() * 2 * n, 0.0);
}

void ElectrochemicalCell::EliminateMatrices(double invH, int set) {
    const std::size_t n = vol_.size();
    const double* vol = vol_.data();
    for (std::size_t m = 0; m < matrices_.size(); ++m) {
        const double* g = matrices_[m].coupling->data();
        const double rate = matrices_[m].rate;
        double* q = Q(int(m), set);
        double* inv = Inv(int(m), set);
        double nQ = 0;
        for (std::size_t k = n; k-- > 0;) {
            const double lower = k > 0 ? g[k - 1] : 0.0, upper = g[k];
            const double i = 1.0 / (vol[k] * (invH + rate) + lower + upper - upper * nQ);
            inv[k] = i;
            nQ = q[k] = lower * i;
        }
    }
}

void ElectrochemicalCell::LaneRightHandSides(const State& from, double invH, int set, int into) {
    const std::size_t n = vol_.size();
    const double* vol = vol_.data();
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const Lane& lane = lanes_[l];
        const Matrix& m = matrices_[std::size_t(lane.matrix)];
        const double* g = m.coupling->data();
        const double* old = (from.*lane.form).data();
        const double* inv = Inv(lane.matrix, set);
        const double source = m.rate * lane.bulk; // the reaction's back flow to the bulk value
        double* p = P(int(l), into);
        double nP = lane.bulk;
        for (std::size_t k = n; k-- > 0;)
            nP = p[k] = (vol[k] * (invH * old[k] + source) + g[k] * nP) * inv[k];
    }
}

void ElectrochemicalCell::LaneSurfaces(int set, int rhs, Surface& s1, Surface& s2) const {
    auto surface = [&](std::size_t ox) {
        return Surface{P(int(ox), rhs)[0], Inv(lanes_[ox].matrix, set)[0], P(int(ox + 1), rhs)[0],
                       Inv(lanes_[ox + 1].matrix, set)[0]};
    };
    s1 = surface(0);
    s2 = second_ ? surface(2) : s1;
}

void ElectrochemicalCell::LaneProfiles(int set, int rhs, double j1, double j2, State& to) {
    const std::size_t n = vol_.size();
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const Lane& lane = lanes_[l];
        const double* p = P(int(l), rhs);
        const double* q = Q(lane.matrix, set);
        double* c = (to.*lane.form).data();
        double x = c[0] = p[0] + lane.sign * Inv(lane.matrix, set)[0] * (lane.couple ? j2 : j1);
        for (std::size_t k = 1; k < n; ++k)
            x = c[k] = p[k] + q[k] * x;
    }
}

double ElectrochemicalCell::SolveLanes(const Surface& s1, const Surface& s2, const State& from,
                                       double h, State& to, double& j2) const {
    return second_ ? SolveInterface<true>(s1, s2, from, h, to, j2)
                   : SolveInterface<false>(s1, s2, from, h, to, j2);
}

void ElectrochemicalCell::LanesEulerStep(const State& from, double h, State& to) {
    EliminateMatrices(1.0 / h, 0);
    LaneRightHandSides(from, 1.0 / h, 0, 0);
    Surface s1, s2;
    LaneSurfaces(0, 0, s1, s2);
    double j2;
    const double j1 = SolveLanes(s1, s2, from, h, to, j2);
    LaneProfiles(0, 0, j1, j2, to);
    to.t = from.t + h;
}

// The full step into scratchA_, the first half step into scratchB_ and the
// second one's surface values into scratchC_, as StepAndHalves does for the
// single couple, lane by lane: the full and the first half step are
// eliminated and unswept together, and the second half step's profile goes
// straight into the error and the extrapolation.
double ElectrochemicalCell::LanesStepAndHalves(double h, State& out) {
    const std::size_t n = vol_.size();
    const double hh = h / 2;
    const double invA = 1.0 / h, invB = 1.0 / hh;
    const double* vol = vol_.data();
    State& a = scratchA_;
    State& b = scratchB_;
    State& c = scratchC_;
    for (std::size_t m = 0; m < matrices_.size(); ++m) {
        const double* g = matrices_[m].coupling->data();
        const double rate = matrices_[m].rate;
        double* qA = Q(int(m), 0);
        double* iA = Inv(int(m), 0);
        double* qB = Q(int(m), 1);
        double* iB = Inv(int(m), 1);
        double nQA = 0, nQB = 0;
        for (std::size_t k = n; k-- > 0;) {
            const double lower = k > 0 ? g[k - 1] : 0.0, upper = g[k];
            const double rest = lower + upper;
            const double x = 1.0 / (vol[k] * (invA + rate) + rest - upper * nQA);
            const double y = 1.0 / (vol[k] * (invB + rate) + rest - upper * nQB);
            iA[k] = x;
            iB[k] = y;
            nQA = qA[k] = lower * x;
            nQB = qB[k] = lower * y;
        }
    }
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const Lane& lane = lanes_[l];
        const Matrix& m = matrices_[std::size_t(lane.matrix)];
        const double* g = m.coupling->data();
        const double* old = (now_.*lane.form).data();
        const double* iA = Inv(lane.matrix, 0);
        const double* iB = Inv(lane.matrix, 1);
        const double source = m.rate * lane.bulk;
        double* pA = P(int(l), 0);
        double* pB = P(int(l), 1);
        double nPA = lane.bulk, nPB = lane.bulk;
        for (std::size_t k = n; k-- > 0;) {
            nPA = pA[k] = (vol[k] * (invA * old[k] + source) + g[k] * nPA) * iA[k];
            nPB = pB[k] = (vol[k] * (invB * old[k] + source) + g[k] * nPB) * iB[k];
        }
    }
    Surface sa1, sa2, sb1, sb2;
    double ja2, jb2;
    LaneSurfaces(0, 0, sa1, sa2);
    LaneSurfaces(1, 1, sb1, sb2);
    const double ja1 = SolveLanes(sa1, sa2, now_, h, a, ja2);
    const double jb1 = SolveLanes(sb1, sb2, now_, hh, b, jb2);
    a.t = now_.t + h;
    b.t = now_.t + hh;
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const Lane& lane = lanes_[l];
        const double* pA = P(int(l), 0);
        const double* pB = P(int(l), 1);
        const double* qA = Q(lane.matrix, 0);
        const double* qB = Q(lane.matrix, 1);
        double* ca = (a.*lane.form).data();
        double* cb = (b.*lane.form).data();
        double xa = ca[0] = pA[0] + lane.sign * Inv(lane.matrix, 0)[0] * (lane.couple ? ja2 : ja1);
        double xb = cb[0] = pB[0] + lane.sign * Inv(lane.matrix, 1)[0] * (lane.couple ? jb2 : jb1);
        for (std::size_t k = 1; k < n; ++k) {
            xa = ca[k] = pA[k] + qA[k] * xa;
            xb = cb[k] = pB[k] + qB[k] * xb;
        }
    }
    // The second half step on the first one's elimination.
    LaneRightHandSides(b, invB, 1, 0);
    Surface sc1, sc2;
    double jc2;
    LaneSurfaces(1, 0, sc1, sc2);
    const double jc1 = SolveLanes(sc1, sc2, b, hh, c, jc2);
    c.t = b.t + hh;
    double err = 0;
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
        const Lane& lane = lanes_[l];
        const double* p = P(int(l), 0);
        const double* q = Q(lane.matrix, 1);
        const double* ca = (a.*lane.form).data();
        double* x = (out.*lane.form).data();
        const double inv = 1.0 / lane.scale;
        double e = 0;
        double xc = p[0] + lane.sign * Inv(lane.matrix, 1)[0] * (lane.couple ? jc2 : jc1);
        for (std::size_t k = 0;;) {
            e = std::max(e, std::fabs(xc - ca[k]) * inv);
            x[k] = 2 * xc - ca[k];
            if (++k == n) break;
            xc = p[k] + q[k] * xc;
        }
        err = std::max(err, e);
    }
    return err;
}

void ElectrochemicalCell::ControlledStep(double limit, State& out) {
    double h = std::min(hNext_, limit);
    bool cutShort = limit < hNext_; // by the target time, not by the error
    const bool sameD = p_.dOx == p_.dRed;
    const bool lanes = !lanes_.empty();
    for (;;) {
        // The extrapolated profiles go into `out` even when the step fails:
        // it is free until a step is taken.
        const double errC = lanes   ? LanesStepAndHalves(h, out)
                            : sameD ? StepAndHalves<true>(h, out)
                                    : StepAndHalves<false>(h, out);
        double err = std::max(std::fabs(scratchC_.e - scratchA_.e) / TolerancePotential, errC);
        // Entering or leaving the compliance is a kink the estimate does not
        // see (both solutions may end on the limit): there the change of
        // potential itself bounds the step.
        double change = 0;
        if (scratchA_.clipped != now_.clipped || scratchC_.clipped != now_.clipped)
            change = std::fabs(scratchC_.e - now_.e) / MaxPotentialChange;
        if (!std::isfinite(err)) err = 1e6;
        if (!std::isfinite(change)) change = 1e6;
        if ((err <= 1 && change <= 1) || h <= MinStep) {
            out.e = 2 * scratchC_.e - scratchA_.e;
            out.current = 2 * scratchC_.current - scratchA_.current;
            out.t = now_.t + h;
            out.clipped = scratchC_.clipped;
            double grow = std::clamp(0.9 / std::sqrt(std::max(err, 1e-12)), 0.2, 4.0);
            double next = h * grow;
            hNext_ = cutShort ? std::max(hNext_, next) : next;
            ++steps_;
            return;
        }
        double shrink =
            std::min(err > 1 ? 0.9 / std::sqrt(err) : 1.0, change > 1 ? 0.9 / change : 1.0);
        h *= std::max(0.05, shrink);
        h = std::max(h, MinStep);
        cutShort = false;
    }
}

void ElectrochemicalCell::AdvanceExactly(double t) {
    if (aheadValid_ && ahead_.t <= t) std::swap(now_, ahead_);
    aheadValid_ = false;
    while (now_.t < t) {
        double left = t - now_.t;
        if (left <= 1e-15 * std::max(1.0, std::fabs(t))) break;
        ControlledStep(left, ahead_);
        std::swap(now_, ahead_);
    }
    now_.t = std::max(now_.t, t);
}

void ElectrochemicalCell::EnsureAhead(double t) {
    while (!aheadValid_ || ahead_.t < t) {
        if (aheadValid_) std::swap(now_, ahead_);
        ControlledStep(std::numeric_limits<double>::infinity(), ahead_);
        aheadValid_ = true;
    }
}

double ElectrochemicalCell::Measured(const State& s) const {
    return s.e + s.current * (p_.ru + source_.seriesMeasured);
}

void ElectrochemicalCell::SetSource(double t, const Source& s) {
    AdvanceExactly(t);
    source_ = s;
    if (p_.cdl > 0) {
        // The double layer holds the interface potential; only the current
        // jumps, as far as the compliance lets it.
        double i = s.driving ? s.current : 0.0;
        double rt = p_.ru + s.seriesTotal;
        if (s.driving && rt > 0)
            i = std::clamp(i, (-s.compliance - now_.e) / rt, (s.compliance - now_.e) / rt);
        now_.clipped = s.driving && i != s.current;
        now_.current = i;
        return;
    }
    // Without capacitance the interface responds at once: an almost zero
    // step gives that state.
    if (lanes_.empty())
        EulerStep(now_, InstantStep, scratchA_);
    else
        LanesEulerStep(now_, InstantStep, scratchA_);
    now_.e = scratchA_.e;
    now_.current = scratchA_.current;
    now_.clipped = scratchA_.clipped;
}

double ElectrochemicalCell::Potential(double t) {
    if (t <= now_.t) return Measured(now_);
    EnsureAhead(t);
    double span = ahead_.t - now_.t;
    double w = span > 0 ? (t - now_.t) / span : 1.0;
    double a = Measured(now_), b = Measured(ahead_);
    return a + w * (b - a);
}

} // namespace orvanex::sim
