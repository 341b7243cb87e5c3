#include "model/analysis.h"

#include "model/current_program.h"
#include "model/units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace orvanex {

namespace {

std::string Millivolts(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mV", volts * 1e3);
    return text;
}

// The rise of a transition must pass this above the plateau's tangent, and
// this many times the plateau's noise.
constexpr double MinimumRise = 0.05; // V
constexpr double RiseOverNoise = 10;

// The mean of points lo..hi (inclusive) of a potential signed by `sign`.
double MeanPotential(const Points& p, std::size_t lo, std::size_t hi) {
    double s = 0;
    for (std::size_t k = lo; k <= hi; ++k)
        s += p[k].Potential;
    return s / double(hi - lo + 1);
}

// Signed potentials as a copy, so that a falling transition is found as a rising one.
Points Signed(const Points& p, std::size_t lo, std::size_t hi, double sign) {
    Points out(p.begin() + std::ptrdiff_t(lo), p.begin() + std::ptrdiff_t(hi) + 1);
    for (MeasuredPoint& q : out)
        q.Potential *= sign;
    return out;
}

void FindTransition(const Points& points, double halfPeriod, TransitionTime& t) {
    const std::size_t n = t.last - t.first + 1;
    if (n < TransitionMinPoints) {
        t.reason = "too few points (" + std::to_string(n) + ", " +
                   std::to_string(TransitionMinPoints) + " needed)";
        return;
    }
    // The direction the potential moved over the step: its end against its middle.
    const std::size_t mid = t.first + n / 2;
    const double sign =
        MeanPotential(points, t.last - 4, t.last) >= MeanPotential(points, mid - 2, mid + 2) ? 1.0
                                                                                             : -1.0;
    const Points y = Signed(points, t.first, t.last, sign);
    double top = y[0].Potential;
    for (const MeasuredPoint& q : y)
        top = std::max(top, q.Potential);
    const double half = (y[0].Potential + top) / 2;
    // The last time the potential passes half its rise: noise on a plateau
    // passes it early and often, a transition once and for good.
    std::size_t cross = n;
    while (cross > 0 && y[cross - 1].Potential >= half)
        --cross;
    // The plateau's tangent: over 20 % to 60 % of the time to the half rise,
    // past the charging at the start and short of the rise.
    const std::size_t p0 = std::size_t(std::ceil(0.2 * double(cross)));
    const std::size_t p1 = cross == 0 ? 0 : std::size_t(std::floor(0.6 * double(cross)));
    if (cross < 2 || p1 < p0 + 4) {
        t.reason = "too few points before the rise";
        return;
    }
    t.plateau = FitLineStats(y, p0, p1, halfPeriod);
    if (!t.plateau.solved) {
        t.reason = "too few points before the rise";
        return;
    }
    double most = 0;
    for (std::size_t k = p1 + 1; k < n; ++k)
        most = std::max(most, y[k].Potential - t.plateau.At(y[k].Time + halfPeriod));
    // A rise the plateau's noise could make is no clear one.
    const double noise = RiseOverNoise * t.plateau.residualSd;
    if (most < std::max(MinimumRise, noise)) {
        t.reason = noise > MinimumRise
                       ? "no clear rise (" + Millivolts(most) + " above a plateau whose noise is " +
                             Millivolts(t.plateau.residualSd) + ")"
                       : "no transition within the step (the potential rises " + Millivolts(most) +
                             " at most above its plateau's tangent)";
        return;
    }
    // The steep part's tangent: from the first point 20 % of the rise above
    // the plateau's tangent, while the points stay within 80 % of it; the
    // two points about the jump when fewer lie there.
    auto above = [&](std::size_t k) {
        return y[k].Potential - t.plateau.At(y[k].Time + halfPeriod);
    };
    std::size_t r0 = p1 + 1;
    while (above(r0) < 0.2 * most)
        ++r0;
    std::size_t r1 = r0;
    while (r1 + 1 < n && above(r1 + 1) <= 0.8 * most)
        ++r1;
    if (r1 == r0) r0 -= 1;
    t.rise = FitLineStats(y, r0, r1, halfPeriod);
    const double dm = t.rise.slope - t.plateau.slope;
    if (!t.rise.solved || !(dm > 0)) {
        t.reason = "no clear rise (the steep part is no steeper than the plateau)";
        return;
    }
    // A rise that has not levelled off by the step's end (a double layer
    // still charging) gives tangents that depend on where the step ended.
    const LineStats tail = FitLineStats(y, n - 5, n - 1, halfPeriod);
    if (r1 + 1 >= n || tail.slope > 0.5 * t.rise.slope) {
        t.reason = "no transition within the step (the potential still rises at its end)";
        return;
    }
    const double at = (t.plateau.meanPotential - t.rise.meanPotential -
                       t.plateau.slope * t.plateau.meanTime + t.rise.slope * t.rise.meanTime) /
                      dm;
    const double end = points[t.last].Time + 2 * halfPeriod;
    if (!(at > t.start) || !(at <= end)) {
        t.reason = "no transition within the step (the tangents meet outside it)";
        return;
    }
    // From the fits (centred lines, so mean and slope are independent), and
    // the spacing of the points, which no fit resolves below.
    const double a1 = at - t.plateau.meanTime, a2 = at - t.rise.meanTime;
    const double fit =
        (t.plateau.meanError * t.plateau.meanError + t.rise.meanError * t.rise.meanError +
         a1 * a1 * t.plateau.slopeError * t.plateau.slopeError +
         a2 * a2 * t.rise.slopeError * t.rise.slopeError) /
        (dm * dm);
    const double spacing = 2 * halfPeriod;
    t.found = true;
    t.tau = at - t.start;
    t.tauError = std::sqrt(fit + spacing * spacing / 12);
    t.itau = std::fabs(t.current) * std::sqrt(t.tau);
    // The tangents in the measured sign.
    for (LineStats* line : {&t.plateau, &t.rise}) {
        line->slope *= sign;
        line->meanPotential *= sign;
    }
}

bool Drives(const ProgramStep& s) {
    return s.statement.kind == Statement::Level || s.statement.kind == Statement::Open;
}

// The potential just after an edge, at the edge: a + b sqrt(s) + c s in the
// time s since it, each point the mean over its window, so that the
// relaxation of diffusion (as sqrt s) and the charging of the double layer
// (as s) both extrapolate to the jump itself. NaN when it does not solve.
double RelaxationAtEdge(const Points& points, std::size_t lo, std::size_t hi, double edge,
                        double period) {
    double m[3][4] = {};
    for (std::size_t k = lo; k <= hi; ++k) {
        // In periods, so that the three columns are alike in size.
        const double u = (points[k].Time - edge) / period;
        const double x[3] = {1, 2.0 / 3 * (std::pow(u + 1, 1.5) - std::pow(std::max(u, 0.0), 1.5)),
                             u + 0.5};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += x[r] * x[c];
            m[r][3] += x[r] * points[k].Potential;
        }
    }
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (!(std::fabs(m[pivot][c]) > 1e-12)) return NAN;
        std::swap(m[c], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    return m[0][3] / m[0][0];
}

void MeasureDrop(const Points& points, double halfPeriod, std::size_t stepFirst,
                 std::size_t stepLast, OhmicDrop& d) {
    const std::size_t j = d.point; // first after the edge
    const std::size_t lo = j - std::min(DropPoints, j - stepFirst);
    const std::size_t hi = std::min(stepLast, j + DropPointsAfter - 1);
    d.pointsBefore = j - lo;
    d.pointsAfter = hi - j + 1;
    // The current changed and not one reading did: the input is held at
    // its limit on both sides, and a drop of 0 would be no measurement.
    bool held = true;
    for (std::size_t k = lo; k <= hi && held; ++k)
        held = points[k].Potential == points[lo].Potential;
    if (held) {
        d.reason = "the potential does not move at all (held at the input's limit?)";
        return;
    }
    // Before the edge the potential follows its step smoothly: a line.
    auto line = [&](std::size_t a, std::size_t b) {
        if (a == b) return points[a].Potential;
        return FitLineStats(points, a, b, halfPeriod).At(d.time);
    };
    const double after = d.pointsAfter >= DropPointsAfter && halfPeriod > 0
                             ? RelaxationAtEdge(points, j, hi, d.time, 2 * halfPeriod)
                             : line(j, hi);
    d.potential = line(lo, j - 1);
    d.drop = after - d.potential;
    d.resistance = d.drop / (d.after - d.before);
    d.found = std::isfinite(d.resistance);
    if (!d.found) d.reason = "the points after the edge fit no curve";
}

} // namespace

LineStats FitLineStats(const Points& points, std::size_t first, std::size_t last, double shift) {
    LineStats fit;
    if (points.empty() || first > last || last >= points.size()) return fit;
    const double n = double(last - first + 1);
    fit.n = last - first + 1;
    // Shifted to the first point, so that late times lose no digits.
    const double t0 = points[first].Time, e0 = points[first].Potential;
    double st = 0, se = 0;
    for (std::size_t k = first; k <= last; ++k) {
        st += points[k].Time - t0;
        se += points[k].Potential - e0;
    }
    const double mt = st / n, me = se / n;
    double sxx = 0, sxy = 0, syy = 0;
    for (std::size_t k = first; k <= last; ++k) {
        const double dt = points[k].Time - t0 - mt, de = points[k].Potential - e0 - me;
        sxx += dt * dt;
        sxy += dt * de;
        syy += de * de;
    }
    fit.meanTime = t0 + mt + shift;
    fit.meanPotential = e0 + me;
    if (!(sxx > 0) || fit.n < 2) return fit;
    fit.slope = sxy / sxx;
    fit.solved = std::isfinite(fit.slope);
    const double residual = std::max(0.0, syy - fit.slope * sxy);
    fit.rSquared = syy > 0 ? 1 - residual / syy : 1;
    if (fit.n > 2) {
        const double variance = residual / (n - 2);
        fit.residualSd = std::sqrt(variance);
        fit.slopeError = std::sqrt(variance / sxx);
        fit.meanError = std::sqrt(variance / n);
    }
    return fit;
}

LineStats FitTimeWindow(const Points& points, double from, double to) {
    const auto lo = std::lower_bound(points.begin(), points.end(), from,
                                     [](const MeasuredPoint& p, double t) { return p.Time < t; });
    const auto hi = std::upper_bound(points.begin(), points.end(), to,
                                     [](double t, const MeasuredPoint& p) { return t < p.Time; });
    if (lo >= hi) return {};
    return FitLineStats(points, std::size_t(lo - points.begin()),
                        std::size_t(hi - points.begin()) - 1);
}

Analysis AnalyzeMeasurement(const ExtendedProgram& program, double period, const Points& points) {
    Analysis out;
    StepTracker tracker(program);
    tracker.Reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        tracker.Take(k, points[k].Time, points[k].Potential);
    const std::vector<std::size_t>& steps = tracker.PointSteps();
    // Each point's potential is its window's mean: the window's middle is its time.
    const double halfPeriod = period > 0 && std::isfinite(period) ? period / 2 : 0;
    std::size_t previousFirst = 0;
    for (std::size_t first = 0; first < points.size();) {
        std::size_t last = first;
        while (last + 1 < points.size() && steps[last + 1] == steps[first])
            ++last;
        const std::size_t step = steps[first];
        if (step >= program.steps.size()) break;
        const ProgramStep& s = program.steps[step];
        if (first > 0 && steps[first - 1] < program.steps.size() &&
            Drives(program.steps[steps[first - 1]]) && Drives(s) &&
            points[first - 1].Current != points[first].Current) {
            OhmicDrop d;
            d.point = first;
            d.time = points[first].Time;
            d.before = points[first - 1].Current;
            d.after = points[first].Current;
            MeasureDrop(points, halfPeriod, previousFirst, last, d);
            out.drops.push_back(d);
        }
        if (s.statement.kind == Statement::Level && points[first].Current != 0) {
            TransitionTime t;
            t.step = step;
            t.statement = s.statementNumber;
            t.cycle = CycleText(s.cycle);
            t.first = first;
            t.last = last;
            t.start = points[first].Time;
            t.current = points[first].Current;
            FindTransition(points, halfPeriod, t);
            out.transitions.push_back(std::move(t));
        }
        previousFirst = first;
        first = last + 1;
    }
    return out;
}

Analysis AnalyzeMeasurement(const MethodRecord& record, const Points& points) {
    AxisRange current = DefaultCurrentAxis(), potential = DefaultPotentialAxis();
    ParseCurrentAxis(record.CurrentMinText.str(), record.CurrentMaxText.str(), current);
    ParsePotentialAxis(record.PotentialMinText.str(), record.PotentialMaxText.str(), potential);
    const ExtendedProgram program =
        ExpandProgram(record.ProgramText.str(), record.Period, potential.UnitFactor);
    return AnalyzeMeasurement(program, record.Period, points);
}

double SandConcentration(double itau, double n, double area, double diffusion) {
    return 2 * itau / (n * Faraday * area * std::sqrt(std::numbers::pi * diffusion));
}

double SandDiffusion(double itau, double n, double area, double concentration) {
    const double k = 2 * itau / (n * Faraday * area * concentration);
    return k * k / std::numbers::pi;
}

} // namespace orvanex
