// The examples of simulator/examples/ that show the cell beyond one couple
// and the lab's hum, measured by the program's run on the virtual clock,
// show what their first lines say. They keep the noise and the device's
// uncalibrated output errors, which move the times by up to 3 %;
// simulator_validation_test.cpp holds the effects to the closed forms.

#include "simulator/simulator_config.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace orvanex {
namespace {

using sim::SimulatorConfig;
using testing::MeasureByRun;
using testing::RunPoint;
using testing::RunSettings;

constexpr double F = 96485.33212;

SimulatorConfig Example(const std::string& name) {
    SimulatorConfig c;
    std::string error;
    const char* source = std::getenv("ORVANEX_SOURCE_DIR");
    EXPECT_TRUE(source);
    EXPECT_TRUE(sim::LoadSimulatorConfig(
        std::string(source ? source : ".") + "/simulator/examples/" + name + ".conf", c, error))
        << error;
    c.clock = sim::ClockKind::Virtual;
    c.lock_dir = testing::PrivateLockDir("example-locks");
    return c;
}

RunSettings ExampleRun(const std::string& program, double period, const std::string& currentRange) {
    RunSettings s;
    s.program = program;
    s.period = period;
    s.currentMin = "-" + currentRange;
    s.currentMax = currentRange + " uA";
    s.potentialMin = "-1";
    s.potentialMax = "1 V";
    return s;
}

// First mean time after `from` at which the readings pass `level`.
double Crossing(const std::vector<RunPoint>& points, double level, double from, bool rising) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i - 1].MeanTime() < from) continue;
        double a = points[i - 1].potential, b = points[i].potential;
        if (rising ? (a < level && b >= level) : (a > level && b <= level))
            return points[i - 1].MeanTime() +
                   (points[i].MeanTime() - points[i - 1].MeanTime()) * (level - a) / (b - a);
    }
    return NAN;
}

double Sand(double n, double c, double d, double i) {
    return n * F * 0.01 * c * std::sqrt(std::numbers::pi * d) / (2 * i);
}

TEST(SimulatorExamples, TwoCouplesGiveTwoTransitions) {
    sim::SimulatedInstrument d(Example("two-couples"));
    auto points = MeasureByRun(d, ExampleRun("LEVEL(-5,1.5);", 0.5e-3, "10"));
    ASSERT_EQ(points.size(), 3000u);
    const double on = points.front().setAt;
    const double rootTau1 = Sand(1, 1e-6, 1e-5, 5e-6);
    const double rootSum = rootTau1 + Sand(2, 0.5e-6, 1e-5, 5e-6);
    const double tau1 = Crossing(points, -0.25, 0, false) - on;
    const double sum = Crossing(points, -0.75, 0, false) - on;
    EXPECT_NEAR(tau1, 0.29, 0.04 * 0.29);
    EXPECT_NEAR(sum, 1.17, 0.04 * 1.17);
    EXPECT_NEAR(rootTau1 * rootTau1, 0.29, 0.005);
    EXPECT_NEAR(rootSum * rootSum, 1.17, 0.005);
    EXPECT_NEAR(std::sqrt(sum) - std::sqrt(tau1), rootSum - rootTau1, 0.04 * (rootSum - rootTau1));
    // The plateaus: near 0 V, then near -0.5 V, then the compliance.
    auto at = [&](double t) {
        return std::find_if(points.begin(), points.end(),
                            [&](const RunPoint& p) { return p.MeanTime() - on >= t; })
            ->potential;
    };
    EXPECT_NEAR(at(0.15), 0.0, 0.08);
    EXPECT_NEAR(at(0.7), -0.5, 0.05);
    EXPECT_LT(points.back().potential, -0.99);
}

TEST(SimulatorExamples, FollowUpReactionShortensTheReverseTransition) {
    auto reverseTime = [](SimulatorConfig c) {
        sim::SimulatedInstrument d(c);
        auto points = MeasureByRun(d, ExampleRun("LEVEL(-2,1); LEVEL(2,1);", 0.5e-3, "5"));
        EXPECT_EQ(points.size(), 4000u);
        const double reversal = points[2000].setAt;
        return Crossing(points, 0.2, reversal, true) - reversal;
    };
    SimulatorConfig c = Example("follow-up-reaction");
    EXPECT_EQ(c.echem_kchem_per_s, 2);
    // erf (2 (1 + tau))^1/2 = 2 erf (2 tau)^1/2 gives 0.105 s.
    EXPECT_NEAR(reverseTime(c), 0.105, 0.04 * 0.105);
    c.echem_kchem_per_s = 0;
    EXPECT_NEAR(reverseTime(c), 1.0 / 3, 0.04 / 3);
}

TEST(SimulatorExamples, MainsHumAveragesAwayOverWholeCycles) {
    for (double periodMs : {20.0, 40.0, 100.0, 15.0}) {
        SCOPED_TRACE(periodMs);
        sim::SimulatedInstrument d(Example("mains-hum"));
        RunSettings s = ExampleRun("LEVEL(400,2);", periodMs / 1000, "0.5");
        s.currentMin = "-500";
        s.currentMax = "500 nA";
        auto points = MeasureByRun(d, s);
        ASSERT_GT(points.size(), 19u);
        points.erase(points.begin()); // a single conversion at the start
        double lo = 1, hi = -1, sum = 0;
        for (const RunPoint& p : points) {
            lo = std::min(lo, p.potential);
            hi = std::max(hi, p.potential);
            sum += p.potential;
        }
        const double mean = sum / double(points.size());
        EXPECT_NEAR(mean, 0.4, 4e-3); // the device's errors, uncalibrated
        if (periodMs == 15) {
            // A sin(w t + phi) over 3/4 of a cycle leaves 0.3 A, in four
            // phases a quarter cycle apart.
            EXPECT_GT(hi - lo, 2 * 0.3 * 2e-3 / std::sqrt(2.0) - 0.1e-3);
            EXPECT_LT(std::max(hi - mean, mean - lo), 0.3 * 2e-3 + 0.1e-3);
        } else {
            EXPECT_LT(hi - lo, 50e-6);
        }
    }
}

} // namespace
} // namespace orvanex
