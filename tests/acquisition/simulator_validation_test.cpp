// The simulated cells against closed forms, measured through the driver
// operations as a run measures (corrected DAC output, mean of raw counts,
// corrected potential) on the virtual clock.

#include "acquisition/calibration.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/measuring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace orvanex {
namespace {

using sim::SimulatedInstrument;
using sim::SimulatorConfig;
using testing::Measure;
using testing::MeasureOptions;
using testing::Step;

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
    c.lock_dir = ::testing::TempDir() + "/validation-locks";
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

MeasureOptions CoupleOptions() {
    MeasureOptions o;
    o.currentMagnitude = 20e-6; // selects the 10 uA range
    o.potentialMagnitude = 2.0;
    return o;
}

// Mean of a smooth closed form over a point's conversions (every fourth is
// plenty within one period).
double MeanOver(const std::vector<double>& at, const std::function<double(double)>& e) {
    double s = 0;
    int n = 0;
    for (std::size_t i = 0; i < at.size(); i += 4, ++n)
        s += e(at[i]);
    return s / n;
}

// Conversions one by one under a sequence of (current, duration) steps.
struct Trace {
    std::vector<double> t, e;
    std::vector<double> stepAt;
};
Trace Scan(SimulatedInstrument& d, const std::vector<std::pair<double, double>>& steps) {
    Trace tr;
    CalibrationTable cal;
    std::uint8_t h = d.TimerAllocate();
    d.KvelSelectRange(3);
    d.AdcSelectInput(2, 2.0);
    d.AdcPrepare();
    d.DacSelectRange(2.0);
    d.DacOutput(0);
    // The start of a run: closed circuit, activated, then the program mode.
    d.KvelReset();
    d.KvelModeClose();
    d.TimerDelay(2.0);
    d.KvelActivate();
    d.TimerDelay(2.0);
    d.KvelModeProgram();
    d.KvelSetElectrodes(3);
    d.TimerClear(h);
    d.TimerStart(h);
    double end = 0;
    for (auto [current, duration] : steps) {
        tr.stepAt.push_back(d.TimerElapsed(h));
        d.DacOutput(CorrectOutput(cal, current / d.KvelRangeFactor(), d.KvelCurrentRange()));
        end += duration;
        while (d.TimerElapsed(h) < end) {
            d.AdcStartConversion();
            const double count = d.AdcReadRaw(); // a mean of one
            tr.e.push_back(CorrectPotential(cal, d.AdcRawToValue(count), d.AdcCurrentRange()));
            tr.t.push_back(d.TimerElapsed(h));
        }
    }
    return tr;
}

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

TEST(SimulatorValidation, ResistorFollowsOhmsLaw) {
    SimulatorConfig c = Ideal(sim::CellKind::Resistor);
    c.resistor_ohm = 1e6;
    SimulatedInstrument d(c);
    auto m = Measure(
        d, {}, {{Step::Drive, 300e-9, 0.1}, {Step::Drive, -400e-9, 0.1}, {Step::Drive, 0, 0.1}});
    ASSERT_EQ(m.points.size(), 30u);
    for (const auto& p : m.points)
        EXPECT_NEAR(p.potential, p.current * 1e6, 0.1e-3) << "at " << p.time;
}

TEST(SimulatorValidation, RandlesStepAndInterrupt) {
    SimulatorConfig c = Ideal(sim::CellKind::Randles);
    c.randles_rs_ohm = 100e3;
    c.randles_rp_ohm = 1e6;
    c.randles_c_farad = 1e-6;
    SimulatedInstrument d(c);
    const double I = 400e-9, rs = 100e3, rp = 1e6, tau = 1.0;
    auto m = Measure(d, {}, {{Step::Drive, I, 2.0}, {Step::Open, 0, 2.0}});
    double on = m.events.front().time;
    double off = 0;
    for (const auto& e : m.events)
        if (e.kind == Step::Open) {
            off = e.time;
            break;
        }
    ASSERT_GT(off, 1.9);
    double vcOff = I * rp * (1 - std::exp(-(off - on) / tau));
    auto closed = [&](double t) {
        if (t < off) return I * rs + I * rp * (1 - std::exp(-(t - on) / tau));
        return vcOff * std::exp(-(t - off) / tau);
    };
    for (const auto& p : m.points)
        EXPECT_NEAR(p.potential, MeanOver(p.at, closed), 0.2e-3) << "at " << p.time;
    // The interrupt drops the ohmic part at once.
    EXPECT_NEAR(m.points[199].potential - m.points[200].potential, I * rs, 3e-3);
}

TEST(SimulatorValidation, SandTransitionTimeOfReversibleCouple) {
    SimulatedInstrument d(Couple());
    const double tau = SandTime(CoupleCurrent);
    Trace tr = Scan(d, {{CoupleCurrent, 1.2 * tau}});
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
    EXPECT_GT(d.CellPotentialNow(), 9.9);
    EXPECT_LE(d.CellPotentialNow(), 10.0);
}

TEST(SimulatorValidation, KaraoglanoffCurveWithOhmicDrop) {
    const double ru = 1000;
    SimulatedInstrument d(Couple(HUGE_VAL, ru));
    const double tau = SandTime(CoupleCurrent);
    auto m = Measure(d, {}, {{Step::Drive, CoupleCurrent, 0.97 * tau}}, CoupleOptions());
    double on = m.events.front().time;
    auto closed = [&](double t) {
        double r = std::sqrt((t - on) / tau);
        return std::log(r / (1 - r)) / f1 + CoupleCurrent * ru;
    };
    int compared = 0;
    for (const auto& p : m.points) {
        if (p.time < 0.02 * tau || p.time > 0.96 * tau) continue;
        EXPECT_NEAR(p.potential, MeanOver(p.at, closed), 0.5e-3) << "at " << p.time;
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

TEST(SimulatorValidation, QuasiReversibleCurveFollowsButlerVolmer) {
    const double k0 = 2e-3, alpha = 0.5;
    SimulatorConfig c = Couple(k0);
    c.echem_alpha = alpha;
    SimulatedInstrument d(c);
    const double tau = SandTime(CoupleCurrent);
    const double j = CoupleCurrent / (F * 0.01);
    const double slope = SurfaceSlope(CoupleCurrent);
    auto m = Measure(d, {}, {{Step::Drive, CoupleCurrent, 0.9 * tau}}, CoupleOptions());
    double on = m.events.front().time;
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
    for (const auto& p : m.points) {
        if (p.time < 0.02 * tau) continue;
        EXPECT_NEAR(p.potential, MeanOver(p.at, closed), 0.5e-3) << "at " << p.time;
        ++compared;
    }
    EXPECT_GT(compared, 200);
    // Slow kinetics show as an overpotential above the reversible curve.
    double r = std::sqrt(0.5);
    EXPECT_GT(closed(on + 0.5 * tau), std::log(r / (1 - r)) / f1 + 0.01);
}

TEST(SimulatorValidation, CurrentReversalTransitionAtOneThirdOfForwardTime) {
    SimulatedInstrument d(Couple());
    const double t1 = 1.5;
    Trace tr = Scan(d, {{CoupleCurrent, t1}, {-CoupleCurrent, t1}});
    double forward = tr.stepAt[1] - tr.stepAt[0];
    double seen = Crossing(tr, -0.3, tr.stepAt[1], false) - tr.stepAt[1];
    EXPECT_NEAR(seen, forward / 3, 1e-3 * forward / 3);
}

TEST(SimulatorValidation, CalibrationProceduresRemoveTheDeviceErrors) {
    // The potential and the current calibration, done as their dialogs do
    // against the 10 kohm reference resistor on a device with per-range
    // errors and input noise, make a following measurement right.
    SimulatorConfig c = Ideal(sim::CellKind::Electrochemical);
    c.adc_errors = c.output_errors = true;
    c.noise_uV = 20;
    c.load = sim::LoadKind::Reference;
    SimulatedInstrument d(c);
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
    std::vector<Step> program = {{Step::Drive, 50e-6, 0.05}, {Step::Drive, -80e-6, 0.05}};
    MeasureOptions o;
    o.currentMagnitude = 2e-4;
    o.potentialMagnitude = 2.0;
    o.electrodes = 2;
    auto worst = [&] {
        double w = 0;
        for (const auto& p : Measure(d, cal, program, o).points)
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
    double meter = d.CellPotentialNow();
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

} // namespace
} // namespace orvanex
