// Calibrating the simulated instrument end to end, through the steps the
// calibration dialogs use, with the simulator's per-range errors on and its
// noise off: every ADC range and every current range on the reference load,
// then a resistor cell measured by the program's run on every current range.
// Before, the potential is off by the simulator's range errors; after, the
// measured E agrees with I * R within 0.02 % of the potential range.

#include "acquisition/current_calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/potential_calibration.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace orvanex {
namespace {

using sim::SimulatedInstrument;
using sim::SimulatorConfig;

constexpr double KvelScales[8] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
constexpr double PotentialRange = 0.5; // the default potential axis, -500 to 500 mV
constexpr int PotentialRangeIndex = 3; // the simulator's 500 mV range
constexpr double Level = 0.8;          // of the current range's full scale

SimulatorConfig Bench() {
    SimulatorConfig c;
    c.clock = sim::ClockKind::Virtual;
    c.seed = 1;
    c.noise_uV = 0;
    c.adc_errors = true;
    c.output_errors = true;
    c.lock_dir = testing::PrivateLockDir("calibration-locks");
    return c;
}

// The instrument with a reference resistor of `ohm` connected in place of the
// cell. Its errors are the simulator's fixed tables, the same every time.
std::unique_ptr<SimulatedInstrument> OnReference(double ohm) {
    SimulatorConfig c = Bench();
    c.load = sim::LoadKind::Reference;
    c.reference_ohm = ohm;
    return std::make_unique<SimulatedInstrument>(c);
}

struct Quiet : MessageService {
    void ShowMessage(int number) override { ADD_FAILURE() << "message " << number; }
};

// Command 603 as a user works it: the zero of every range, and unless
// `zeroOnly` then its gain at the expected potential.
void CalibratePotential(Driver& d, CalibrationTable& table, bool zeroOnly) {
    Quiet quiet;
    DeviceLink link(d, quiet);
    ASSERT_TRUE(link.OpenDevices());
    CalibrationTable working = table;
    PotentialCalibration steps(d, working);
    steps.SelectInput(2);
    steps.SetUpDevice();
    for (int r = 0; r < 8; ++r) {
        steps.ApplyTestSignal(CalibrationMode::Zero, r);
        ASSERT_TRUE(steps.Execute(CalibrationMode::Zero, r, 0).done);
        if (zeroOnly) continue;
        const long mv = steps.ApplyTestSignal(CalibrationMode::Gain, r);
        ASSERT_TRUE(steps.Execute(CalibrationMode::Gain, r, mv / 1000.0).done);
    }
    link.CloseDevices();
    table = working;
}

// Command 604 on one range with the suggested resistor connected.
void CalibrateCurrent(Driver& d, CalibrationTable& table, int range, CalibrationMode mode) {
    Quiet quiet;
    DeviceLink link(d, quiet);
    ASSERT_TRUE(link.OpenDevices());
    CalibrationTable working = table;
    CurrentCalibration steps(d, working);
    steps.SetUpDevice();
    steps.SelectRange(range);
    ASSERT_TRUE(steps.Execute(mode, range, 1 / KvelScales[range]).done);
    link.CloseDevices();
    table = working;
}

struct RangeError {
    double expected;  // I * R, V
    double before;    // measured minus expected, V
    double predicted; // what the simulator's error tables make of it
    double after;
};

// E measured on a resistor cell of 0.5 / FS ohm at +-0.8 FS on range k: the
// worst of the points' E - I R.
double WorstError(int k, const CalibrationTable& table, double* expected) {
    SimulatorConfig c = Bench();
    c.cell = sim::CellKind::Resistor;
    c.resistor_ohm = 0.5 / KvelScales[k];
    SimulatedInstrument cell(c);
    static const char* Units[] = {"nA", "uA", "mA"};
    const double unit = std::pow(1e3, k / 3) * 1e-9;
    char axis[32], program[96];
    std::snprintf(axis, sizeof axis, "%g %s", 2 * KvelScales[k] / unit, Units[k / 3]);
    const double level = Level * KvelScales[k] / unit;
    std::snprintf(program, sizeof program, "LEVEL(%g,0.05); LEVEL(%g,0.05);", level, -level);
    testing::RunSettings s;
    s.program = program;
    s.currentMin = "-" + std::string(axis);
    s.currentMax = axis;
    s.electrodes = 2;
    const std::vector<testing::RunPoint> points = testing::MeasureByRun(cell, s, table);
    EXPECT_GE(points.size(), 8u);
    double worst = 0;
    for (const testing::RunPoint& p : points) {
        const double e = p.potential - p.current * c.resistor_ohm;
        if (std::fabs(e) > std::fabs(worst)) worst = e;
    }
    *expected = Level * KvelScales[k] * c.resistor_ohm;
    return worst;
}

TEST(CalibrationEndToEnd, EveryRangeOnTheReferenceLoadThenAResistorCell) {
    RangeError errors[8];
    const CalibrationTable uncalibrated;
    const sim::RangeErrors adc = sim::AdcErrorTable(), output = sim::OutputErrorTable();
    for (int k = 0; k < 8; ++k) {
        errors[k].before = WorstError(k, uncalibrated, &errors[k].expected);
        // Of the two levels, the one the errors move further.
        const int a = PotentialRangeIndex;
        errors[k].predicted = 0;
        for (const double sign : {1.0, -1.0}) {
            const double nominal = sign * Level * (1 + output.gain[k]) + output.offset[k];
            const double v = nominal * 0.5; // V across 0.5 / FS ohm
            const double e =
                v * (1 + adc.gain[a]) + adc.offset[a] * PotentialRange - sign * errors[k].expected;
            if (std::fabs(e) > std::fabs(errors[k].predicted)) errors[k].predicted = e;
        }
    }

    // Zeros first, so that no gain step carries an offset: the potential
    // zeros, the zero of the 100 uA range that drives the potential gain
    // steps, then the potential gains, then every current range on its own
    // resistor.
    CalibrationTable table;
    CalibratePotential(*OnReference(1e4), table, true);
    CalibrateCurrent(*OnReference(1e4), table, 4, CalibrationMode::Zero);
    CalibratePotential(*OnReference(1e4), table, false);
    for (int k = 0; k < 8; ++k)
        CalibrateCurrent(*OnReference(1 / KvelScales[k]), table, k, CalibrationMode::Gain);

    std::printf("range  I*R (mV)  before: E - I*R (mV, %% of 500 mV)  simulator's errors (mV)  "
                "after: E - I*R (uV, %% of 500 mV)\n");
    for (int k = 0; k < 8; ++k) {
        double expected = 0;
        errors[k].after = WorstError(k, table, &expected);
        std::printf("%5d  %8.1f  %12.3f  %7.3f %%  %22.3f  %17.1f  %7.4f %%\n", k, expected * 1e3,
                    errors[k].before * 1e3, errors[k].before / PotentialRange * 100,
                    errors[k].predicted * 1e3, errors[k].after * 1e6,
                    errors[k].after / PotentialRange * 100);
        // Before: the range errors, to the converters' resolution.
        EXPECT_NEAR(errors[k].before, errors[k].predicted, 60e-6) << "range " << k;
        EXPECT_GT(std::fabs(errors[k].before), 0.0005 * PotentialRange) << "range " << k;
        // After: within 0.02 % of the potential range's full scale.
        EXPECT_LE(std::fabs(errors[k].after), 0.0002 * PotentialRange) << "range " << k;
    }
}

} // namespace
} // namespace orvanex
