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
