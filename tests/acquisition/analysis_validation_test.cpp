// The analysis of a curve against closed forms, on curves the program's run
// measures on the simulated electrochemical cell (virtual clock): Sand's
// transition time of a reversible couple without a double layer, noise off
// and on, and the ohmic drop at a current interrupt against i Ru. Each case
// prints its line of the accuracy table in docs/analysis.md.

#include "model/analysis.h"
#include "model/current_program.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/driver_backends.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace orvanex {
namespace {

using sim::SimulatorConfig;
using testing::MeasureByRun;
using testing::RunSettings;

constexpr double Area = 0.01; // cm2
constexpr double D = 1e-5;    // cm2/s

SimulatorConfig Couple(double mM, double noise, double cdl, double ru, double k0 = HUGE_VAL) {
    SimulatorConfig c;
    c.clock = sim::ClockKind::Virtual;
    c.seed = 1;
    c.cell = sim::CellKind::Electrochemical;
    c.noise_uV = noise;
    c.adc_errors = false;
    c.output_errors = false;
    c.lock_dir = testing::PrivateLockDir("analysis-locks");
    c.echem_ox_mM = 0;
    c.echem_red_mM = mM;
    c.echem_rest_V = -0.4;
    c.echem_cdl_uF_cm2 = cdl;
    c.echem_ru_ohm = ru;
    c.echem_k0_cm_s = k0;
    return c;
}

// i tau^1/2 of Sand for `mM` (A s^1/2).
double SandItau(double mM) {
    return Faraday * Area * mM * 1e-6 * std::sqrt(std::numbers::pi * D) / 2;
}

// The measured points of `program` (uA) at `period` on a +-20 uA, +-2 V axis.
Points Measure(const SimulatorConfig& c, const std::string& program, double period) {
    auto instrument = testing::InProcessSimulator().open(c);
    RunSettings s;
    s.program = program;
    s.period = period;
    s.currentMin = "-20";
    s.currentMax = "20 uA";
    s.potentialMin = "-2";
    s.potentialMax = "2 V";
    Points points;
    for (const testing::RunPoint& p : MeasureByRun(instrument->driver(), s))
        points.push_back({p.time, p.current, p.potential});
    return points;
}

Analysis Analyze(const std::string& program, double period, const Points& points) {
    return AnalyzeMeasurement(ExpandProgram(program, period, 1), period, points);
}

std::string Level(double microamperes, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "LEVEL(%.5f,%.6f); ", microamperes, seconds);
    return text;
}

struct SandCase {
    double tau;           // s, the closed form's
    double noise;         // uV
    double tolerance;     // relative
    double k0 = HUGE_VAL; // cm/s; reversible unless given
};

TEST(AnalysisValidation, TransitionTimeAgainstSand) {
    // 200 points per tau, the step 1.3 tau long.
    const SandCase cases[] = {{0.5, 0, 0.02},
                              {2, 0, 0.02},
                              {8, 0, 0.02},
                              {20, 0, 0.02},
                              {0.5, 20, 0.03},
                              {2, 20, 0.03},
                              {8, 20, 0.03},
                              {20, 20, 0.03},
                              // Quasi-reversible: the kinetics move the plateau, not tau.
                              {2, 0, 0.02, 1e-4},
                              {8, 20, 0.03, 1e-4}};
    for (const SandCase& c : cases) {
        const double current = SandItau(1) / std::sqrt(c.tau);
        const double microamperes = std::round(current * 1e11) / 1e5;
        const double expected = std::pow(SandItau(1) / (microamperes * 1e-6), 2);
        const double period = std::round(expected / 200 * 1e4) / 1e4;
        const std::string program = Level(microamperes, 1.3 * expected);
        const Points points = Measure(Couple(1, c.noise, 0, 0, c.k0), program, period);
        const Analysis a = Analyze(program, period, points);
        ASSERT_EQ(a.transitions.size(), 1u);
        const TransitionTime& t = a.transitions[0];
        ASSERT_TRUE(t.found) << t.reason;
        const double error = (t.tau - expected) / expected;
        std::printf("| Sand, %g uA, %s, noise %g uV, period %g s | %.4f s | %.4f +- %.4f s | "
                    "%+.2f %% |\n",
                    microamperes, std::isinf(c.k0) ? "reversible" : "k0 1e-4 cm/s", c.noise, period,
                    expected, t.tau, t.tauError, 100 * error);
        EXPECT_LT(std::fabs(error), c.tolerance) << "tau " << expected;
    }
}

TEST(AnalysisValidation, OhmicDropAtAnInterruptAgainstIRu) {
    // 10 mM so that 10 uA holds for 7 s; the double layer holds the
    // faradaic potential across the interrupt.
    for (const double ru : {100.0, 1000.0, 10000.0}) {
        for (const double noise : {0.0, 20.0}) {
            const std::string program = Level(10, 1) + "OPEN(0.5);";
            const double period = 0.0001;
            const Points points = Measure(Couple(10, noise, 20, ru), program, period);
            const Analysis a = Analyze(program, period, points);
            ASSERT_EQ(a.drops.size(), 1u);
            const OhmicDrop& d = a.drops[0];
            ASSERT_TRUE(d.found) << d.reason;
            const double error = (d.resistance - ru) / ru;
            std::printf("| interrupt of 10 uA, Ru %g ohm, noise %g uV | %g ohm | %.1f ohm | "
                        "%+.2f %% |\n",
                        ru, noise, ru, d.resistance, 100 * error);
            EXPECT_LT(std::fabs(error), 0.05) << "Ru " << ru << " noise " << noise;
        }
    }
}

} // namespace
} // namespace orvanex
