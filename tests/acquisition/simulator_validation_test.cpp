// The simulated cells against closed forms, measured by the program's run
// (corrected DAC output, mean of raw counts, corrected potential) on the
// virtual clock: one suite over every way the program reaches an instrument.
// The simulator in process and its driver library hold every cell; the
// recording driver, with a resistor as its load, joins where that is enough.

#include "acquisition/calibration.h"
#include "model/step_replay.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/driver_backends.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace orvanex {
namespace {

using sim::SimulatorConfig;
using testing::Backend;
using testing::Instrument;
using testing::MeasureByRun;
using testing::RunPoint;
using testing::RunSettings;

constexpr double F = 96485.33212;
constexpr double R = 8.314462618;
constexpr double T = 298.15;
constexpr double f1 = F / (R * T); // n = 1

SimulatorConfig Ideal(sim::CellKind cell) {
    SimulatorConfig c;
    c.clock = sim::ClockKind::Virtual;
    c.seed = 1;
    c.cell = cell;
    c.noise_uV = 0;
    c.adc_errors = false;
    c.output_errors = false;
    c.lock_dir = testing::PrivateLockDir("validation-locks");
    return c;
}

// Only R present, reversible unless k0 is given, no double layer.
SimulatorConfig Couple(double k0 = HUGE_VAL, double ru = 0) {
    SimulatorConfig c = Ideal(sim::CellKind::Electrochemical);
    c.echem_ox_mM = 0;
    c.echem_red_mM = 1;
    c.echem_rest_V = -0.4;
    c.echem_k0_cm_s = k0;
    c.echem_cdl_uF_cm2 = 0;
    c.echem_ru_ohm = ru;
    return c;
}

// 2048 codes of the 2.5 V output range on the 10 uA range: exactly representable.
constexpr double CoupleCurrent = 0.15625 * 1e-5;
double SandTime(double current) {
    double k = F * 0.01 * 1e-6 * std::sqrt(std::numbers::pi * 1e-5) / (2 * current);
    return k * k;
}
// 2 J / sqrt(pi D) in mol/cm3 per sqrt(s).
double SurfaceSlope(double current) {
    return 2 * current / (F * 0.01) / std::sqrt(std::numbers::pi * 1e-5);
}

// The couple's programs in uA (the current above), on the 10 uA range and
// the 2 V input range.
RunSettings CoupleRun(const std::string& program, double period = 0.01) {
    RunSettings s;
    s.program = program;
    s.period = period;
    s.currentMin = "-20";
    s.currentMax = "20 uA";
    s.potentialMin = "-2";
    s.potentialMax = "2 V";
    return s;
}
std::string Level(double microamperes, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "LEVEL(%.5f,%.6f); ", microamperes, seconds);
    return text;
}

// Mean of a smooth closed form over a point's conversions (every fourth is
// plenty within one period).
double MeanOver(const RunPoint& p, const std::function<double(double)>& e) {
    double s = 0;
    int n = 0;
    for (std::uint64_t j = 0; j < p.conversions; j += 4, ++n)
        s += e(p.ConversionAt(j));
    return s / n;
}

// The points as a curve: each window's mean at the mean of its conversion
// times. A crossing found on it is off by up to about one period where the
// potential jumps inside a window, so transitions are measured at about the
// shortest period the schedule's 16000 points leave for their programs:
// 0.25 ms, half the tolerance of the reversal.
struct Trace {
    std::vector<double> t, e;
    std::vector<double> stepAt; // run time of each change of the current
};
Trace AsTrace(const std::vector<RunPoint>& points) {
    Trace tr;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k == 0 || points[k].current != points[k - 1].current)
            tr.stepAt.push_back(points[k].setAt);
        tr.t.push_back(points[k].MeanTime());
        tr.e.push_back(points[k].potential);
    }
    return tr;
}
constexpr double TracePeriod = 0.25e-3;

// First time the trace passes `level` (rising or falling) after `from`.
double Crossing(const Trace& tr, double level, double from, bool rising) {
    for (std::size_t i = 1; i < tr.t.size(); ++i) {
        if (tr.t[i - 1] < from) continue;
        bool a = rising ? tr.e[i - 1] < level : tr.e[i - 1] > level;
        bool b = rising ? tr.e[i] >= level : tr.e[i] <= level;
        if (a && b)
            return tr.t[i - 1] +
                   (tr.t[i] - tr.t[i - 1]) * (level - tr.e[i - 1]) / (tr.e[i] - tr.e[i - 1]);
    }
    return NAN;
}

// Every backend.
class DriverValidation : public ::testing::TestWithParam<Backend> {
protected:
    std::unique_ptr<Instrument> Open(const SimulatorConfig& c) { return GetParam().open(c); }
};
// The backends that simulate the cells.
class SimulatorValidation : public DriverValidation {};

TEST_P(DriverValidation, ResistorFollowsOhmsLaw) {
    SimulatorConfig c = Ideal(sim::CellKind::Resistor);
    c.resistor_ohm = 1e6;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    RunSettings s;
    s.program = "LEVEL(300,0.1); LEVEL(-400,0.1); LEVEL(0,0.1);";
    auto points = MeasureByRun(d, s);
    ASSERT_EQ(points.size(), 30u);
    for (const auto& p : points)
        EXPECT_NEAR(p.potential, p.current * 1e6, 0.1e-3) << "at " << p.time;
}

TEST_P(SimulatorValidation, RandlesStepAndInterrupt) {
    SimulatorConfig c = Ideal(sim::CellKind::Randles);
    c.randles_rs_ohm = 100e3;
    c.randles_rp_ohm = 1e6;
    c.randles_c_farad = 1e-6;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    const double I = 400e-9, rs = 100e3, rp = 1e6, tau = 1.0;
    RunSettings s;
    s.program = "LEVEL(400,2); OPEN(2);";
    auto points = MeasureByRun(d, s);
    ASSERT_EQ(points.size(), 400u);
    // The circuit opens with the first point of OPEN, at the close of the last one driven.
    double on = points.front().setAt;
    double off = points[200].setAt;
    ASSERT_GT(off, 1.9);
    double vcOff = I * rp * (1 - std::exp(-(off - on) / tau));
    auto closed = [&](double t) {
        if (t < off) return I * rs + I * rp * (1 - std::exp(-(t - on) / tau));
        return vcOff * std::exp(-(t - off) / tau);
    };
    for (const auto& p : points)
        EXPECT_NEAR(p.potential, MeanOver(p, closed), 0.2e-3) << "at " << p.time;
    // The interrupt drops the ohmic part at once.
    EXPECT_NEAR(points[199].potential - points[200].potential, I * rs, 3e-3);
}

TEST_P(SimulatorValidation, SandTransitionTimeOfReversibleCouple) {
    auto instrument = Open(Couple());
    Driver& d = instrument->driver();
    const double tau = SandTime(CoupleCurrent);
    double cellAtTheEnd = 0;
    Trace tr =
        AsTrace(MeasureByRun(d, CoupleRun(Level(CoupleCurrent * 1e6, 1.2 * tau), TracePeriod), {},
                             [&] { cellAtTheEnd = instrument->CellPotential(); }));
    ASSERT_EQ(tr.stepAt.size(), 1u);
    // Karaoglanoff: E - E1/4 = ln(sqrt t / (sqrt tau - sqrt t)) / f, so the
    // trace passes E1/4 + 0.2 V at tau * (q / (1 + q))^2.
    double q = std::exp(0.2 * f1);
    double expected = tr.stepAt[0] + tau * std::pow(q / (1 + q), 2);
    double seen = Crossing(tr, 0.2, 0, true);
    EXPECT_NEAR(seen, expected, 1e-3 * tau);
    // Past the transition the potential runs to the compliance, read as the
    // end of the 2 V range, never as a non-number.
    EXPECT_NEAR(tr.e.back(), 2.0, 1e-3);
    // The compliance holds the whole cell at 10 V; the reference sees that
    // less the drop towards the counter electrode.
    EXPECT_GT(cellAtTheEnd, 9.9);
    EXPECT_LE(cellAtTheEnd, 10.0);
}

TEST_P(SimulatorValidation, KaraoglanoffCurveWithOhmicDrop) {
    const double ru = 1000;
    auto instrument = Open(Couple(HUGE_VAL, ru));
    Driver& d = instrument->driver();
    const double tau = SandTime(CoupleCurrent);
    auto points = MeasureByRun(d, CoupleRun(Level(CoupleCurrent * 1e6, 0.97 * tau)));
    double on = points.front().setAt;
    auto closed = [&](double t) {
        double r = std::sqrt((t - on) / tau);
        return std::log(r / (1 - r)) / f1 + CoupleCurrent * ru;
    };
    int compared = 0;
    for (const auto& p : points) {
        if (p.time < 0.02 * tau || p.time > 0.96 * tau) continue;
        EXPECT_NEAR(p.potential, MeanOver(p, closed), 0.5e-3) << "at " << p.time;
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

TEST_P(SimulatorValidation, QuasiReversibleCurveFollowsButlerVolmer) {
    const double k0 = 2e-3, alpha = 0.5;
    SimulatorConfig c = Couple(k0);
    c.echem_alpha = alpha;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    const double tau = SandTime(CoupleCurrent);
    const double j = CoupleCurrent / (F * 0.01);
    const double slope = SurfaceSlope(CoupleCurrent);
    auto points = MeasureByRun(d, CoupleRun(Level(CoupleCurrent * 1e6, 0.9 * tau)));
    double on = points.front().setAt;
    // The surface concentrations follow from the flux alone; the potential
    // is where Butler-Volmer gives that flux.
    auto closed = [&](double t) {
        double s = slope * std::sqrt(t - on);
        double red = 1e-6 - s, ox = s;
        double lo = -1, hi = 1;
        for (int i = 0; i < 60; ++i) {
            double e = 0.5 * (lo + hi);
            double flux =
                k0 * (red * std::exp((1 - alpha) * f1 * e) - ox * std::exp(-alpha * f1 * e));
            (flux > j ? hi : lo) = e;
        }
        return 0.5 * (lo + hi);
    };
    int compared = 0;
    for (const auto& p : points) {
        if (p.time < 0.02 * tau) continue;
        EXPECT_NEAR(p.potential, MeanOver(p, closed), 0.5e-3) << "at " << p.time;
        ++compared;
    }
    EXPECT_GT(compared, 200);
    // Slow kinetics show as an overpotential above the reversible curve.
    double r = std::sqrt(0.5);
    EXPECT_GT(closed(on + 0.5 * tau), std::log(r / (1 - r)) / f1 + 0.01);
}

TEST_P(SimulatorValidation, CurrentReversalTransitionAtOneThirdOfForwardTime) {
    auto instrument = Open(Couple());
    Driver& d = instrument->driver();
    const double t1 = 1.5;
    Trace tr = AsTrace(
        MeasureByRun(d, CoupleRun(Level(CoupleCurrent * 1e6, t1) + Level(-CoupleCurrent * 1e6, t1),
                                  TracePeriod)));
    ASSERT_EQ(tr.stepAt.size(), 2u);
    double forward = tr.stepAt[1] - tr.stepAt[0];
    double seen = Crossing(tr, -0.3, tr.stepAt[1], false) - tr.stepAt[1];
    EXPECT_NEAR(seen, forward / 3, 1e-3 * forward / 3);
}

TEST_P(SimulatorValidation, CalibrationProceduresRemoveTheDeviceErrors) {
    // The potential and the current calibration, done as their dialogs do
    // against the 10 kohm reference resistor on a device with per-range
    // errors and input noise, make a following measurement right.
    SimulatorConfig c = Ideal(sim::CellKind::Electrochemical);
    c.adc_errors = c.output_errors = true;
    c.noise_uV = 20;
    c.load = sim::LoadKind::Reference;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    CalibrationTable cal;
    const std::uint8_t input = 2, adcRange = 5, kvelRange = 4; // 2 V, 100 uA
    const double ref = 10e3, fs = 1e-4;
    auto average = [&] {
        double sum = 0;
        for (int i = 0; i < 2000; ++i) {
            d.AdcStartConversion();
            sum += d.AdcReadValue();
            d.TimerDelay(0.1);
        }
        return CorrectPotential(cal, sum / 2000, d.AdcCurrentRange());
    };
    RunSettings s;
    s.program = "LEVEL(50,0.05); LEVEL(-80,0.05);";
    s.currentMin = "-200";
    s.currentMax = "200 uA";
    s.potentialMin = "-2";
    s.potentialMax = "2 V";
    s.electrodes = 2;
    auto worst = [&] {
        double w = 0;
        for (const auto& p : MeasureByRun(d, s, cal))
            w = std::max(w, std::fabs(p.potential - p.current * ref));
        return w;
    };
    EXPECT_GT(worst(), 2e-3) << "uncalibrated";

    // Potential calibration of the 2 V range: zero, then range with the
    // potential an external meter shows across the resistor.
    d.DacSelectRange(2.0);
    d.DacOutput(0.0);
    d.KvelSelectRangeFor(0.0001);
    d.KvelReset();
    d.KvelSetElectrodes(2);
    d.KvelModeProgram();
    d.KvelModeClose();
    d.KvelActivate();
    d.AdcPrepare();
    d.KvelModeClose();
    d.KvelActivate();
    d.DacOutput(CorrectOutput(cal, 0.0, d.KvelCurrentRange()));
    d.AdcSelectRange(input, adcRange);
    d.TimerDelay(100.0);
    cal.PotentialZero[adcRange] += average() / cal.PotentialGain[adcRange];
    d.KvelModeProgram();
    d.KvelActivate();
    d.DacSelectRange(2.0);
    d.DacOutput(CorrectOutput(cal, 0.8 * 2.0, d.KvelCurrentRange()));
    d.AdcSelectRange(input, adcRange);
    d.TimerDelay(100.0);
    double meter = instrument->CellPotential();
    EXPECT_NEAR(meter, 1.6, 0.02);
    cal.PotentialGain[adcRange] *= meter / average();

    // Current calibration of the 100 uA range, full.
    d.AdcSelectInput(d.AdcCurrentInput(), 2.0);
    d.AdcPrepare();
    d.DacSelectRange(1.1);
    d.DacOutput(CorrectOutput(cal, 0, kvelRange));
    d.KvelReset();
    d.KvelSelectRange(kvelRange);
    d.KvelModeProgram();
    d.KvelSetElectrodes(2);
    d.KvelActivate();
    d.TimerDelay(200.0);
    cal.CurrentZero[kvelRange] += average() / (fs * ref);
    d.DacOutput(CorrectOutput(cal, 1.0, kvelRange));
    d.TimerDelay(200.0);
    cal.CurrentGain[kvelRange] /= average() / (fs * ref);
    d.KvelStandby();

    auto out = sim::OutputErrorTable();
    EXPECT_NEAR(cal.CurrentZero[kvelRange], out.offset[kvelRange], 1e-5);
    EXPECT_NEAR(cal.CurrentGain[kvelRange], 1 / (1 + out.gain[kvelRange]), 1e-5);
    EXPECT_LT(worst(), 0.2e-3) << "calibrated";
}

// A library of revision 0 (no error channel) measures the same.
// A step that ends on its potential: on the default cell (0.2 mM of both
// forms), without the double layer whose charging the closed form leaves
// out, a reduction current depletes O at the Sand time and the potential
// falls through -400 mV right after it. The step ends at the first point
// that reads the limit, whose window's middle lies within one period of the
// transition, and the OPEN after it starts at the next period.
TEST_P(SimulatorValidation, APotentialLimitEndsAStepAtTheSandTransition) {
    SimulatorConfig c = Ideal(sim::CellKind::Electrochemical);
    c.echem_cdl_uF_cm2 = 0;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    // 0.15625 of the 1 uA range, as the DAC holds it exactly.
    const double current = 156.25e-9, period = 0.01;
    double k = F * 0.01 * 0.2e-6 * std::sqrt(std::numbers::pi * 1e-5) / (2 * current);
    const double tau = k * k; // 11.98 s
    RunSettings s;
    s.program = "LEVEL(-156.25,20); UNTIL(<-400); OPEN(1);";
    s.period = period;
    auto points = MeasureByRun(d, s);
    ASSERT_GT(points.size(), 100u);

    Points stored;
    for (const RunPoint& p : points)
        stored.push_back({p.time, p.current, p.potential});
    const StepReplay replay = ReplaySteps(s.program, period, 1e-3, stored);
    ASSERT_EQ(replay.ends.size(), 1u);
    const std::size_t end = replay.ends[0].point;
    // The averaged point stands for the middle of its window; the
    // transition never comes after the window that ends the step.
    const double on = points.front().setAt;
    EXPECT_NEAR(points[end].MeanTime() - on, tau, period) << "tau " << tau;
    EXPECT_LT(tau, points[end].closedAt - on);
    EXPECT_LE(points[end].potential, -0.4);
    EXPECT_GT(points[end - 1].potential, -0.4);
    // The run ended the step there: the OPEN follows at the next period and
    // runs its 100 points.
    EXPECT_EQ(points[end].current, RoundToReal6(-current));
    EXPECT_EQ(points[end + 1].current, 0);
    EXPECT_EQ(points.size(), end + 1 + 100);
    EXPECT_EQ(points.back().time, RoundToReal6(double(points.size() - 1) * period));
}

// Two couples reduced one after the other, O (1 mM, n = 1, E0 = 0) and O2
// (n = 2, 0.25 mM, D = 2e-5, E0 = -0.5 V), at planar diffusion. The first
// transition is Sand's for O alone. At the second both surfaces are empty,
// and the flux integrals of the two forms add to the current's, so that
// i ((t1 + t2)^1/2 - t1^1/2) = n2 F A C2 (pi D2)^1/2 / 2.
TEST_P(SimulatorValidation, ConsecutiveReductionsOfTwoCouples) {
    SimulatorConfig c = Couple();
    c.echem_ox_mM = 1;
    c.echem_red_mM = 0;
    c.echem_rest_V = 0.3;
    const int n2 = 2;
    const double c2 = 0.25e-6, d2 = 2e-5, e02 = -0.5;
    c.echem2_n = n2;
    c.echem2_ox_mM = c2 * 1e6;
    c.echem2_d_ox_cm2_s = c.echem2_d_red_cm2_s = d2;
    c.echem2_e0_V = e02;
    auto instrument = Open(c);
    Driver& d = instrument->driver();
    const double current = 2 * CoupleCurrent; // 4096 codes
    const double tau1 = SandTime(current);
    const double rootSum =
        std::sqrt(tau1) + n2 * F * 0.01 * c2 * std::sqrt(std::numbers::pi * d2) / (2 * current);
    Trace tr = AsTrace(
        MeasureByRun(d, CoupleRun(Level(-current * 1e6, 1.1 * rootSum * rootSum), TracePeriod)));
    ASSERT_EQ(tr.stepAt.size(), 1u);
    // Each level lies where its couple's surface holds a few 1e-5 of the
    // other form; the first one's crossing follows from Karaoglanoff's curve.
    const double level1 = -0.25, level2 = e02 - 0.15;
    const double p = std::exp(f1 * level1);
    const double expected1 = tau1 / ((1 + p) * (1 + p));
    const double seen1 = Crossing(tr, level1, 0, false) - tr.stepAt[0];
    const double seen2 = Crossing(tr, level2, 0, false) - tr.stepAt[0];
    EXPECT_NEAR(seen1, expected1, 1e-3 * tau1);
    EXPECT_NEAR(seen2, rootSum * rootSum, 1e-3 * rootSum * rootSum);
    const double law = rootSum - std::sqrt(tau1);
    EXPECT_NEAR(std::sqrt(seen2) - std::sqrt(seen1), law, 1e-3 * law);
    std::printf("two couples: tau1 %.6f s (closed form %.6f), tau1 + tau2 %.6f s (%.6f), "
                "(tau1 + tau2)^1/2 - tau1^1/2 %.6f (%.6f, error %.3f %%)\n",
                seen1, expected1, seen2, rootSum * rootSum, std::sqrt(seen2) - std::sqrt(seen1),
                law, 100 * (std::sqrt(seen2) - std::sqrt(seen1) - law) / law);
    // Between the two the potential rests on the second couple's wave.
    const double middle = tr.stepAt[0] + 0.5 * (seen1 + seen2);
    for (std::size_t i = 0; i < tr.t.size(); ++i)
        if (std::fabs(tr.t[i] - middle) < TracePeriod) {
            EXPECT_NEAR(tr.e[i], e02, 0.05);
        }
}

// O + e- <=> R, R -> Z with the rate constant k (the cell makes R, and the
// reaction acts on R beyond its bulk trace Rb). Under a flux J of R made for
// t < t1 and taken back after, planar diffusion with the reaction gives at
// the surface
//   R = Rb + J / (D k)^1/2 (erf (k t)^1/2 - 2 erf (k (t - t1))^1/2),
//   O = C - 2 J / (pi D)^1/2 (t^1/2 - 2 (t - t1)^1/2),
// the second terms from t1 on, and Nernst's potential; R runs out after the
// reversal at tau with erf (k (t1 + tau))^1/2 = 2 erf (k tau)^1/2, which is
// t1 / 3 for k = 0.
struct FollowUp {
    double k, t1, j, c, d, rb;
    double Red(double t) const {
        auto part = [&](double s) {
            if (s <= 0) return 0.0;
            return k > 0 ? std::erf(std::sqrt(k * s)) / std::sqrt(d * k)
                         : 2 * std::sqrt(s / (std::numbers::pi * d));
        };
        return rb + j * (part(t) - 2 * part(t - t1));
    }
    double Ox(double t) const {
        auto root = [](double s) { return s > 0 ? std::sqrt(s) : 0.0; };
        return c - 2 * j / std::sqrt(std::numbers::pi * d) * (root(t) - 2 * root(t - t1));
    }
    double Potential(double t) const { return std::log(Ox(t) / Red(t)) / f1; }
    // The reverse transition time, with Rb = 0 as the relation above.
    double ReverseTime() const {
        double lo = 0, hi = t1 / 3;
        for (int i = 0; i < 100; ++i) {
            double tau = 0.5 * (lo + hi);
            FollowUp bare = *this;
            bare.rb = 0;
            (bare.Red(t1 + tau) > 0 ? lo : hi) = tau;
        }
        return 0.5 * (lo + hi);
    }
    // The time after the reversal at which the potential passes `level`.
    double CrossingAfterReversal(double level) const {
        double lo = t1, hi = t1 + t1 / 3 + 1;
        for (int i = 0; i < 100; ++i) {
            double t = 0.5 * (lo + hi);
            bool above = Red(t) <= 0 || Potential(t) >= level;
            (above ? hi : lo) = t;
        }
        return 0.5 * (lo + hi) - t1;
    }
};

TEST_P(SimulatorValidation, FollowUpReactionShortensTheReverseTransition) {
    const double t1 = 1.5, current = CoupleCurrent, rest = 0.3;
    double previous = t1 / 3;
    for (double k : {0.2, 1.0, 4.0}) {
        SCOPED_TRACE(k);
        SimulatorConfig c = Couple();
        c.echem_ox_mM = 1;
        c.echem_red_mM = 0;
        c.echem_rest_V = rest;
        c.echem_kchem_per_s = k;
        auto instrument = Open(c);
        Driver& d = instrument->driver();
        auto points = MeasureByRun(
            d, CoupleRun(Level(-current * 1e6, t1) + Level(current * 1e6, t1), TracePeriod));
        Trace tr = AsTrace(points);
        ASSERT_EQ(tr.stepAt.size(), 2u);
        const double on = tr.stepAt[0];
        FollowUp model{k,    tr.stepAt[1] - on,          current / (F * 0.01), 1e-6,
                       1e-5, 1e-6 * std::exp(-f1 * rest)};
        // The forward curve lies above the one without the reaction by
        // ln(2 (k t / pi)^1/2 / erf (k t)^1/2) / f.
        int compared = 0;
        for (const RunPoint& p : points) {
            if (p.closedAt - on < 0.02 * t1 || p.closedAt > tr.stepAt[1]) continue;
            EXPECT_NEAR(p.potential, MeanOver(p, [&](double t) { return model.Potential(t - on); }),
                        0.5e-3)
                << "at " << p.time;
            ++compared;
        }
        EXPECT_GT(compared, 5000);
        const double level = 0.2;
        const double seen = Crossing(tr, level, tr.stepAt[1], true) - tr.stepAt[1];
        EXPECT_NEAR(seen, model.CrossingAfterReversal(level), 0.5e-3);
        const double tau = model.ReverseTime();
        EXPECT_LT(tau, previous);
        previous = tau;
        std::printf("follow-up k %.1f /s: reverse time / t1 %.6f (closed form %.6f, at the %.1f V "
                    "crossing %.6f), error %.3f %%\n",
                    k, seen / model.t1, tau / model.t1, level,
                    model.CrossingAfterReversal(level) / model.t1,
                    100 * (seen - model.CrossingAfterReversal(level)) /
                        model.CrossingAfterReversal(level));
    }
}

// Mains hum of amplitude A at the input. A window of N conversions Dt apart
// centred on c reads A sin(w c + phi) sin(N w Dt / 2) / (N sin(w Dt / 2)):
// a window of whole mains cycles reads nothing of it, another one a part
// that the phase decides. The run's clock starts at an instant of the
// instrument's own clock the test does not know, so the phase is fitted;
// the amplitude is not.
TEST_P(SimulatorValidation, AWindowOfWholeMainsCyclesRejectsHum) {
    struct Case {
        double hz, periodMs;
        bool rejects;
    };
    const double amplitude = 2e-3;
    for (Case k :
         {Case{50, 20, true}, Case{50, 15, false}, Case{60, 50, true}, Case{60, 20, false}}) {
        SCOPED_TRACE(::testing::Message() << k.hz << " Hz, " << k.periodMs << " ms");
        SimulatorConfig c = Ideal(sim::CellKind::Resistor);
        c.resistor_ohm = 1e6;
        c.hum_uV = amplitude * 1e6;
        c.hum_Hz = k.hz;
        c.hum_phase_deg = 30;
        auto instrument = Open(c);
        RunSettings s;
        s.period = k.periodMs / 1000;
        s.program = "LEVEL(0," + std::to_string(120 * s.period) + ");";
        s.potentialMin = "-100";
        s.potentialMax = "100 mV";
        auto points = MeasureByRun(instrument->driver(), s);
        ASSERT_GT(points.size(), 90u);
        // The first point reads the single conversion at the start.
        ASSERT_EQ(points.front().conversions, 1u);
        points.erase(points.begin());
        const double w = 2 * std::numbers::pi * k.hz;
        // Least squares of the readings on gain * sin and gain * cos.
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, sum2 = 0, gain2 = 0;
        std::vector<double> gs, gc;
        for (const RunPoint& p : points) {
            const double dt = (p.closedAt - p.setAt) / double(p.conversions);
            const double n = double(p.conversions);
            const double gain = std::sin(n * w * dt / 2) / (n * std::sin(w * dt / 2));
            const double x = gain * std::sin(w * p.MeanTime()),
                         y = gain * std::cos(w * p.MeanTime());
            gs.push_back(x);
            gc.push_back(y);
            ss += x * x, sc += x * y, cc += y * y;
            ys += p.potential * x, yc += p.potential * y;
            sum2 += p.potential * p.potential;
            gain2 += gain * gain;
        }
        const double rms = std::sqrt(sum2 / double(points.size()));
        const double expectedRms = amplitude * std::sqrt(gain2 / double(points.size()) / 2);
        if (k.rejects) {
            // Left over: the conversion a window has more or less than whole cycles.
            for (std::size_t i = 0; i < points.size(); ++i)
                EXPECT_LE(std::fabs(points[i].potential),
                          amplitude * std::hypot(gs[i], gc[i]) + 3e-6);
            EXPECT_LT(rms, 2e-3 * amplitude);
        } else {
            const double det = ss * cc - sc * sc;
            const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
            EXPECT_NEAR(std::hypot(a, b), amplitude, 2e-3 * amplitude);
            for (std::size_t i = 0; i < points.size(); ++i)
                EXPECT_NEAR(points[i].potential, a * gs[i] + b * gc[i], 3e-6);
            EXPECT_GT(rms, 0.1 * amplitude);
        }
        std::printf("hum %.0f Hz, period %.0f ms: RMS of the readings %.4f %% of the amplitude "
                    "(closed form %.4f %%)\n",
                    k.hz, k.periodMs, 100 * rms / amplitude, 100 * expectedRms / amplitude);
    }
}

// White noise of sigma per conversion T apart has the one-sided density
// h0 = 2 sigma^2 T; the 1/f noise adds h0 fc / f. The Allan variance of
// adjacent windows of length tau is then h0 / (2 tau) + 2 ln 2 h0 fc,
// whatever tau: averaging longer wins nothing against 1/f noise.
TEST_P(SimulatorValidation, FlickerNoiseMeetsItsAllanVariance) {
    const double sigma = 20e-6, conversion = 10e-6;
    for (double corner : {0.0, 1000.0}) {
        for (double period : {0.01, 0.04}) {
            SCOPED_TRACE(::testing::Message() << corner << " Hz, " << period << " s");
            SimulatorConfig c = Ideal(sim::CellKind::Resistor);
            c.noise_uV = sigma * 1e6;
            c.noise_corner_Hz = corner;
            auto instrument = Open(c);
            RunSettings s;
            s.program = "LEVEL(0," + std::to_string(1600 * period) + ");";
            s.period = period;
            s.potentialMin = "-50";
            s.potentialMax = "50 mV";
            auto points = MeasureByRun(instrument->driver(), s);
            ASSERT_GT(points.size(), 1500u);
            // The first point reads the single conversion at the start.
            double sum = 0;
            for (std::size_t i = 2; i < points.size(); ++i) {
                double dy = points[i].potential - points[i - 1].potential;
                sum += dy * dy / 2;
            }
            const double allan = sum / double(points.size() - 2);
            const double h0 = 2 * sigma * sigma * conversion;
            const double expected = h0 / (2 * period) + 2 * std::log(2.0) * h0 * corner;
            EXPECT_NEAR(allan, expected, 0.15 * expected);
            std::printf("1/f corner %.0f Hz, period %.0f ms: Allan deviation %.3f uV (closed form "
                        "%.3f uV, error %.1f %% in the variance)\n",
                        corner, period * 1e3, 1e6 * std::sqrt(allan), 1e6 * std::sqrt(expected),
                        100 * (allan - expected) / expected);
        }
    }
}

// A linear drift moves each window's reading by its rate times the time.
TEST_P(SimulatorValidation, DriftIsLinearInTime) {
    SimulatorConfig c = Ideal(sim::CellKind::Resistor);
    c.resistor_ohm = 1e6;
    const double rate = 500e-6;
    c.drift_uV_s = rate * 1e6;
    auto instrument = Open(c);
    RunSettings s;
    s.program = "LEVEL(100,1);";
    s.potentialMin = "-200";
    s.potentialMax = "200 mV";
    auto points = MeasureByRun(instrument->driver(), s);
    ASSERT_EQ(points.size(), 100u);
    // The drift's origin is the instrument's, before the run started.
    const double offset = points[0].potential - 0.1 - rate * points[0].MeanTime();
    EXPECT_GT(offset, 0);
    for (const RunPoint& p : points)
        EXPECT_NEAR(p.potential, 0.1 + offset + rate * p.MeanTime(), 6e-6) << "at " << p.time;
}

INSTANTIATE_TEST_SUITE_P(Backends, DriverValidation,
                         ::testing::Values(testing::InProcessSimulator(),
                                           testing::SimulatorLibrary(SIMULATOR_DRIVER_LIBRARY),
                                           testing::SimulatorLibrary(REVISION0_DRIVER_LIBRARY,
                                                                     "SimulatorLibraryRevision0"),
                                           testing::RecordingBackend()),
                         testing::BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SimulatorValidation,
                         ::testing::Values(testing::InProcessSimulator(),
                                           testing::SimulatorLibrary(SIMULATOR_DRIVER_LIBRARY),
                                           testing::SimulatorLibrary(REVISION0_DRIVER_LIBRARY,
                                                                     "SimulatorLibraryRevision0")),
                         testing::BackendName);

} // namespace
} // namespace orvanex
