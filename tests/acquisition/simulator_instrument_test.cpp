/*
 * Tests the simulated instrument directly through its driver calls: range selection, raw counts,
 * galvanostat modes, compliance, electrode setups, clocks, noise and module names. A typical test
 * takes a noise-free configuration from Quiet, changes the few fields it is about, builds an
 * instrument, sets the current with Drive and takes one conversion with Read. The ADC input and
 * range have to be selected before Read, since the raw count is turned into volts by the range in
 * force. Two tests instead measure whole programs through MeasureByRun. Nearly all of them run on
 * the virtual clock, where time passes only by conversions and delays, so the results do not
 * depend on the machine's speed.
 */
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvanex::sim {
namespace {

using orvanex::testing::MeasureByRun;
using orvanex::testing::RunSettings;

// Noise and both error tables are off, so expected values can be computed by hand and compared
// with tolerances near the ADC's resolution. The result is a plain value that a test may alter
// before it builds the instrument.
SimulatorConfig Quiet(CellKind cell = CellKind::Resistor) {
    SimulatorConfig c;
    c.clock = ClockKind::Virtual;
    c.seed = 3;
    c.cell = cell;
    c.noise_uV = 0;
    c.adc_errors = false;
    c.output_errors = false;
    c.lock_dir = ::testing::TempDir() + "/instrument-locks";
    return c;
}

// Connects the load and drives `current` (A) on the range that covers it.
void Drive(SimulatedInstrument& d, double current, std::uint8_t electrodes = 3) {
    // The range is chosen by magnitude alone; the sign reaches the cell through the DAC voltage
    // below.
    d.KvelSelectRangeFor(std::fabs(current));
    d.DacSelectRange(2.0);
    d.KvelModeProgram();
    d.KvelSetElectrodes(electrodes);
    d.KvelActivate();
    // One volt at the DAC gives the range's full-scale current, so the output is the current
    // divided by the range factor. For -1 uA on the 1 uA range that is -1 V; for 20 uA on the 100
    // uA range it is 0.2 V.
    d.DacOutput(current / d.KvelRangeFactor());
}

// Each call is a fresh conversion, so it also advances the virtual clock by one conversion time.
double Read(SimulatedInstrument& d) {
    d.AdcStartConversion();
    return d.AdcRawToValue(d.AdcReadRaw());
}

// A request between two ranges goes up to the next one: 0.6 V does not fit 500 mV and takes 1 V. A
// request beyond the largest range gets the largest, so 20 V gives 10 V, and zero gives the
// smallest.
TEST(SimulatedInstrument, RangeSelectionTakesTheSmallestThatCovers) {
    SimulatedInstrument d(Quiet());
    struct {
        double fullScale;
        const char* adc;
        int range;
    } adc[] = {
        {0.5, "500 mV", 3}, {0.6, "1 V", 4}, {2.0, "2 V", 5}, {20, "10 V", 7}, {0, "50 mV", 0}};
    for (auto& k : adc) {
        EXPECT_EQ(d.AdcRangeNameFor(2, k.fullScale), k.adc);
        d.AdcSelectInput(2, k.fullScale);
        EXPECT_EQ(d.AdcCurrentRange(), k.range);
        EXPECT_EQ(d.AdcRangeName(2, std::uint8_t(k.range)), k.adc);
    }
    EXPECT_EQ(d.AdcRangeFullScale(2, 0), 0.05);
    EXPECT_EQ(d.KvelRangeNameFor(250e-9), "1 \u00b5A");
    d.KvelSelectRangeFor(0.0001);
    // A current equal to a range's full scale still fits it: 100 uA stays on the 100 uA range,
    // index 4, and does not move up to 1 mA.
    EXPECT_EQ(d.KvelCurrentRange(), 4);
    EXPECT_EQ(d.KvelRangeFactor(), 1e-4);
    EXPECT_EQ(d.KvelRangeName(0), "10 nA");
    EXPECT_EQ(d.KvelRangeName(7), "100 mA");
    d.DacSelectRange(2.0);
    EXPECT_EQ(d.DacCurrentRange(), 1);
    EXPECT_EQ(d.DacRangeNameFor(1.1), "1.25 V");
    // Every range index lies in 0..7.
    EXPECT_EQ(d.AdcFirstRange(), 0);
    EXPECT_EQ(d.AdcLastRange(), 7);
    EXPECT_EQ(d.KvelFirstRange(), 0);
    EXPECT_EQ(d.KvelLastRange(), 7);
}

TEST(SimulatedInstrument, CountsAreOffsetBinaryAndAcceptFractions) {
    SimulatedInstrument d(Quiet());
    d.AdcSelectInput(2, 2.0);
    EXPECT_EQ(d.AdcRawToValue(32768), 0.0);
    // The value is (raw - 32768) * full scale / 32768, here 0.5 * 2 / 32768. Fractions have to be
    // accepted because a run converts the mean of many raw counts, not each count.
    EXPECT_DOUBLE_EQ(d.AdcRawToValue(32768.5), 2.0 / 65536);
    EXPECT_DOUBLE_EQ(d.AdcRawToValue(0), -2.0);
    // Nothing connected reads 0 V.
    d.AdcStartConversion();
    EXPECT_EQ(d.AdcReadRaw(), 32768);
    // A negative potential reads below the middle; beyond the range it clips.
    Drive(d, -1e-6); // through 1 Mohm: -1 V
    EXPECT_NEAR(Read(d), -1.0, 1e-4);
    // The cell is still at -1 V, twice the full scale of this range, so the count stops at 0
    // instead of wrapping round.
    d.AdcSelectInput(2, 0.5);
    d.AdcStartConversion();
    EXPECT_EQ(d.AdcReadRaw(), 0);
    // Other inputs are not wired to the cell.
    d.AdcSelectInput(0, 2.0);
    // The cell is still driven to -1 V here, so a reading of zero shows that input 0 does not see
    // it.
    EXPECT_NEAR(Read(d), 0.0, 1e-9);
    EXPECT_EQ(d.AdcInputName(2), "Input 2 (cell)");
}

// The parameters dialog shows the input's and the ranges' names in fields of
// 20 characters; a longer name is cut there and reads as something else.
TEST(DialogFaults, EveryNameOfTheSimulatorsInputsAndRangesFitsTwentyCharacters) {
    // size() counts bytes, and a micro sign takes two of them in UTF-8, so the check is slightly
    // stricter than a count of displayed characters.
    constexpr std::size_t Shown = 20;
    for (int cellInput = 0; cellInput <= 7; ++cellInput) {
        SCOPED_TRACE(cellInput);
        SimulatorConfig c = Quiet();
        c.adc_cell_input = cellInput;
        SimulatedInstrument d(c);
        for (int i = d.AdcFirstInput(); i <= d.AdcLastInput(); ++i) {
            const std::string name = d.AdcInputName(std::uint8_t(i));
            EXPECT_LE(name.size(), Shown) << name;
            // rfind with position 0 tests for a prefix. An unmarked input's name is just "Input"
            // and one digit, so the next check can tell the cell's input by its greater length.
            EXPECT_EQ(name.rfind("Input " + std::to_string(i), 0), 0u) << name;
            // The cell's input stays told apart from the others.
            EXPECT_EQ(name.size() > std::string("Input 0").size(), i == cellInput) << name;
            for (int r = d.AdcFirstRange(); r <= d.AdcLastRange(); ++r)
                EXPECT_LE(d.AdcRangeName(std::uint8_t(i), std::uint8_t(r)).size(), Shown);
        }
    }
    SimulatedInstrument d(Quiet());
    for (double scale : {0.01, 1.0, 10.0, 100.0})
        EXPECT_LE(d.DacRangeNameFor(scale).size(), Shown);
    // The list goes past both ends of the ranges: 1 nA lies below the 10 nA range and 1 A above
    // the 100 mA one.
    for (double current : {1e-9, 1e-6, 1e-3, 1.0})
        EXPECT_LE(d.KvelRangeNameFor(current).size(), Shown);
}

// Current flows only while the galvanostat is both active and in program mode. Changing the mode
// while active works at once, whereas standby and reset end the activation, after which selecting
// a mode alone connects nothing.
TEST(SimulatedInstrument, ModesTakeEffectAfterActivation) {
    SimulatedInstrument d(Quiet());
    d.AdcSelectInput(2, 2.0);
    d.KvelSelectRangeFor(1e-6);
    d.DacSelectRange(2.0);
    // The output is set before anything is connected and is kept through the mode changes: 0.5 V
    // on the 1 uA range is 0.5 uA, which gives 0.5 V across 1 Mohm.
    d.DacOutput(0.5);
    d.KvelModeProgram();
    EXPECT_EQ(d.CellCurrentNow(), 0) << "selected, not yet active";
    d.KvelActivate();
    EXPECT_NEAR(d.CellCurrentNow(), 0.5e-6, 1e-10);
    EXPECT_NEAR(Read(d), 0.5, 1e-4);
    d.KvelModeOpen();
    EXPECT_EQ(d.CellCurrentNow(), 0);
    d.KvelModeProgram();
    EXPECT_NEAR(d.CellCurrentNow(), 0.5e-6, 1e-10);
    d.KvelModeClose();
    EXPECT_EQ(d.CellCurrentNow(), 0);
    d.KvelModeProgram();
    d.KvelStandby();
    EXPECT_EQ(d.CellCurrentNow(), 0);
    d.KvelModeProgram();
    EXPECT_EQ(d.CellCurrentNow(), 0) << "standby needs a new activation";
    d.KvelActivate();
    d.KvelReset();
    EXPECT_EQ(d.CellCurrentNow(), 0);
    EXPECT_EQ(d.KvelCurrentRange(), 2) << "the reset keeps the selected range";
}

TEST(SimulatedInstrument, ComplianceClipsTheCellVoltage) {
    SimulatorConfig c = Quiet();
    c.compliance_V = 5;
    SimulatedInstrument d(c);
    // The 10 V input range keeps the ADC from clipping first, so the 5 V read is the compliance
    // limit.
    d.AdcSelectInput(2, 10);
    Drive(d, 20e-6); // would be 20 V across 1 Mohm
    EXPECT_NEAR(Read(d), 5.0, 1e-3);
    // The current reported is the one that really flows, 5 V / 1 Mohm, not the 20 uA asked for.
    EXPECT_NEAR(d.CellCurrentNow(), 5e-6, 1e-12);
}

// At 1 uA, going from four electrodes to three adds the 2 kohm working lead, 2 mV. Going from
// three to two adds the 50 kohm counter electrode and its 2 kohm lead, 52 mV.
TEST(SimulatedInstrument, ElectrodeCountDecidesWhatTheReadingIncludes) {
    SimulatorConfig c = Quiet(CellKind::Electrochemical);
    // So much of both forms that the interface stays at E0 meanwhile.
    c.echem_ox_mM = c.echem_red_mM = 100;
    // Infinitely fast kinetics and no double layer leave no overpotential and no charging, so the
    // readings differ only by the ohmic drops under test.
    c.echem_k0_cm_s = HUGE_VAL;
    c.echem_cdl_uF_cm2 = 0;
    c.echem_ru_ohm = 1000;
    c.echem_counter_ohm = 50000;
    c.lead_ohm = 2000;
    // The array is indexed by the number of electrodes, so this removes the two-electrode setup.
    c.electrodes[2] = false; // only 3 and 4 here
    SimulatedInstrument d(c);
    EXPECT_FALSE(d.KvelHasElectrodes(2));
    EXPECT_TRUE(d.KvelHasElectrodes(3));
    EXPECT_FALSE(d.KvelHasElectrodes(5));
    d.AdcSelectInput(2, 0.5);
    Drive(d, 1e-6, 4);
    double four = Read(d);
    d.KvelSetElectrodes(3); // the working lead enters the reading
    double three = Read(d);
    EXPECT_NEAR(three - four, 1e-6 * 2000, 1e-4);
    d.KvelSetElectrodes(2); // not offered: ignored
    EXPECT_NEAR(Read(d), three, 1e-4);

    c.electrodes[2] = true;
    SimulatedInstrument e(c);
    e.AdcSelectInput(2, 0.5);
    Drive(e, 1e-6, 3);
    double withReference = Read(e);
    e.KvelSetElectrodes(2); // the counter electrode serves as reference
    EXPECT_NEAR(Read(e) - withReference, 1e-6 * (50000 + 2000), 1e-4);
}

TEST(SimulatedInstrument, OpenCircuitLetsTheCellRelaxAndResetRestoresIt) {
    SimulatorConfig c = Quiet(CellKind::Electrochemical);
    SimulatedInstrument d(c);
    d.AdcSelectInput(2, 0.5);
    d.KvelActivate(); // closed circuit: connected, no current
    const double rest = Read(d);
    EXPECT_NEAR(rest, 0.0, 1e-4) << "equal amounts of both forms at E0 = 0";
    Drive(d, 200e-9);
    d.TimerDelay(2000);
    double driven = Read(d);
    EXPECT_GT(driven, 0.02);
    d.KvelModeOpen();
    // Taken right after opening, so the ohmic drop is already gone and the later fall can only
    // come from the cell relaxing.
    double opened = Read(d);
    EXPECT_EQ(d.CellCurrentNow(), 0);
    d.TimerDelay(5000);
    double relaxed = Read(d);
    EXPECT_LT(relaxed, opened);
    EXPECT_GT(relaxed, rest) << "the products still near the electrode";
    d.KvelReset();
    d.KvelActivate();
    EXPECT_NEAR(Read(d), rest, 1e-4) << "a reset brings the fresh cell back";
}

TEST(SimulatedInstrument, VirtualClockAdvancesByConversionsAndDelays) {
    SimulatorConfig c = Quiet();
    c.conversion_us = 25;
    SimulatedInstrument d(c);
    std::uint8_t h = d.TimerAllocate();
    ASSERT_NE(h, 0);
    d.TimerClear(h);
    EXPECT_EQ(d.TimerElapsed(h), 0);
    d.TimerStart(h);
    for (int i = 0; i < 40; ++i)
        Read(d);
    // 40 conversions of 25 us make 1 ms. The 2 ms delay below brings the timer to 3 ms, and the
    // negative delay leaves it there.
    EXPECT_NEAR(d.TimerElapsed(h), 40 * 25e-6, 1e-12);
    d.TimerDelay(2.0);
    EXPECT_NEAR(d.TimerElapsed(h), 1e-3 + 2e-3, 1e-12);
    d.TimerDelay(-5);
    EXPECT_NEAR(d.TimerElapsed(h), 3e-3, 1e-12) << "never decreases";
    EXPECT_EQ(d.TimerElapsed(0), 0) << "no such timer";
    EXPECT_EQ(d.TimerElapsed(200), 0);
}

// Only lower bounds are checked, since a busy machine may take longer than asked but must not take
// less: 5 ms for the 50 conversions and 20 ms for the delay.
TEST(SimulatedInstrument, RealClockTakesTheConversionAndDelayTimes) {
    SimulatorConfig c = Quiet();
    c.clock = ClockKind::Real;
    c.conversion_us = 100;
    SimulatedInstrument d(c);
    std::uint8_t h = d.TimerAllocate();
    d.TimerStart(h);
    double before = d.TimerElapsed(h);
    for (int i = 0; i < 50; ++i)
        Read(d);
    double afterConversions = d.TimerElapsed(h);
    EXPECT_GE(afterConversions - before, 50 * 100e-6);
    d.TimerDelay(20);
    EXPECT_GE(d.TimerElapsed(h) - afterConversions, 20e-3);
}

TEST(SimulatedInstrument, NoiseIsReproducibleFromTheSeed) {
    SimulatorConfig c = Quiet(CellKind::Electrochemical);
    c.noise_uV = 300;
    auto run = [&](std::uint64_t seed) {
        c.seed = seed;
        // Renewed for each run together with the seed, since the lambda changes the shared
        // configuration in place.
        c.lock_dir = orvanex::testing::PrivateLockDir("instrument-locks");
        SimulatedInstrument d(c);
        RunSettings s;
        s.program = "LEVEL(-200,0.3); OPEN(0.2);";
        std::vector<double> e;
        for (auto& p : MeasureByRun(d, s))
            e.push_back(p.potential);
        return e;
    };
    auto a = run(11), b = run(11), other = run(12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    // Averaging many conversions per point leaves much less than the noise.
    double worst = 0;
    // Point 0 is left out because a run's first point is a single conversion and carries the full
    // noise instead of an average.
    for (std::size_t i = 1; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - other[i]));
    EXPECT_GT(worst, 0);
    EXPECT_LT(worst, 100e-6);
}

TEST(SimulatedInstrument, DefaultProgramDrawsInsideTheDefaultAxes) {
    // The built-in cell under "Linear (-400,400,50);" with the default
    // period, measured by a run with two electrodes.
    SimulatorConfig c; // defaults, but on the virtual clock
    c.clock = ClockKind::Virtual;
    c.seed = 5;
    c.lock_dir = orvanex::testing::PrivateLockDir("instrument-locks");
    SimulatedInstrument d(c);
    RunSettings s;
    s.program = "Linear (-400,400,50);";
    s.electrodes = 2;
    auto points = MeasureByRun(d, s);
    // 800 nA at 50 nA/s takes 16 s, which is 1600 points of 10 ms.
    ASSERT_EQ(points.size(), 1600u);
    double lo = 1, hi = -1;
    for (auto& p : points)
        lo = std::min(lo, p.potential), hi = std::max(hi, p.potential);
    EXPECT_GT(lo, -0.48);
    EXPECT_LT(hi, 0.48);
    EXPECT_GT(hi - lo, 0.2) << "the curve shows the cell, not a flat line";
    // Point 400 is 4 s into the sweep, where the current is still about -200 nA.
    EXPECT_LT(points[400].potential, -0.05) << "reduction first";
    EXPECT_GT(points.back().potential, 0.05) << "oxidation at the end";
}

TEST(SimulatedInstrument, ReferenceResistorReplacesTheCell) {
    SimulatorConfig c = Quiet(CellKind::Electrochemical);
    SimulatedInstrument d(c);
    // The switch overrides the configured cell, which stays electrochemical: 100 uA through 10
    // kohm must read 1 V.
    d.SetLoad(LoadKind::Reference);
    d.AdcSelectInput(2, 2.0);
    Drive(d, 1e-4); // full scale of the 100 uA range through 10 kohm
    EXPECT_NEAR(Read(d), 1.0, 1e-4);
}

TEST(SimulatedInstrument, UnpluggedModulesAreNotReady) {
    SimulatorConfig c = Quiet();
    c.unplugged_dac = true;
    SimulatedInstrument d(c);
    EXPECT_TRUE(d.AdcIsReady());
    EXPECT_FALSE(d.DacIsReady());
    EXPECT_TRUE(d.KvelIsReady());
    EXPECT_TRUE(d.TimerIsReady());
}

// The identification texts, shown by the module test and as the caption of
// the input selection, name the load connected: a user calibrating sees
// whether the reference resistor is in place of the cell.
TEST(SimulatedInstrument, ModuleNamesSayWhichLoadIsConnected) {
    struct Case {
        const char* config;
        const char* load;
    } cases[] = {
        {"", "electrochemical cell"},
        {"load = reference\n", "10 k\u03a9 reference resistor"},
        {"load = reference\nreference_ohm = 4700\n", "4.7 k\u03a9 reference resistor"},
        {"cell = resistor\n", "1 M\u03a9 resistor cell"},
        {"cell = resistor\nresistor_ohm = 220\n", "220 \u03a9 resistor cell"},
        {"cell = randles\n", "Randles dummy cell"},
        {"cell = resistor\nload = cell\n", "1 M\u03a9 resistor cell"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.config);
        SimulatorConfig c = Quiet(CellKind::Electrochemical);
        std::string error;
        // The text is parsed over the existing configuration, so whatever a case does not mention
        // keeps its value. That is why the empty text names the electrochemical cell.
        ASSERT_TRUE(ParseSimulatorConfig(k.config, "sim.conf", c, error)) << error;
        SimulatedInstrument d(c);
        EXPECT_EQ(d.AdcModuleName(),
                  std::string("Simulated ADC, 16 bit, 8 inputs; load: ") + k.load);
        EXPECT_EQ(d.KvelModuleName(), std::string("Simulated galvanostat KVEL; load: ") + k.load);
        EXPECT_EQ(d.DacModuleName(), "Simulated DAC, 16 bit");
        EXPECT_EQ(d.TimerModuleName(), "Simulated timers");
    }
    // Switching the load is seen by the next look.
    SimulatedInstrument d(Quiet(CellKind::Electrochemical));
    d.SetLoad(LoadKind::Reference);
    EXPECT_EQ(d.KvelModuleName(),
              "Simulated galvanostat KVEL; load: 10 k\u03a9 reference resistor");
    d.SetLoad(LoadKind::Cell);
    EXPECT_EQ(d.KvelModuleName(), "Simulated galvanostat KVEL; load: electrochemical cell");
}

} // namespace
} // namespace orvanex::sim

namespace orvanex::sim {
namespace {

TEST(SimulatedInstrument, HardDrivingNeverGivesNonNumbers) {
    // Transitions, clipping and switching on cells with and without double
    // layer, kinetics, resistance: the potential stays a number within the
    // compliance.
    struct Cell {
        // The first two cells start with one form entirely absent, where Nernst's equation alone
        // would give an infinite potential. The third has a resistance that would need 10 V at 1
        // mA, far beyond the 3 V compliance.
        double cdl, k0, ru, ox, red;
    } cells[] = {{0, HUGE_VAL, 0, 0, 1},
                 {20, 1e-5, 0, 1, 0},
                 {0, 1e-3, 1e4, 0.01, 0.01},
                 {1000, HUGE_VAL, 0, 1, 1}};
    for (const Cell& k : cells) {
        SimulatorConfig c = Quiet(CellKind::Electrochemical);
        c.echem_cdl_uF_cm2 = k.cdl;
        c.echem_k0_cm_s = k.k0;
        c.echem_ru_ohm = k.ru;
        c.echem_ox_mM = k.ox;
        c.echem_red_mM = k.red;
        c.compliance_V = 3;
        SimulatedInstrument d(c);
        d.AdcSelectInput(2, 10);
        // The cell is not reset between currents, so each step starts from the depleted or
        // polarised state the last one left, including reversals and a step of zero current.
        for (double current : {1e-3, -1e-3, 1e-7, 0.0, -5e-2}) {
            Drive(d, current);
            for (int i = 0; i < 400; ++i) {
                double e = Read(d);
                ASSERT_TRUE(std::isfinite(e));
                // Four long delays among the 400 conversions make the cell model take coarse time
                // steps as well as fine ones.
                if (i % 100 == 0) d.TimerDelay(50);
            }
            // The cell's own potential is checked too, because a reading passes through the ADC's
            // clipping and could hide a value out of bounds.
            double cell = d.CellPotentialNow();
            ASSERT_TRUE(std::isfinite(cell));
            EXPECT_LE(std::fabs(cell), 3.0 + 1e-9);
            d.KvelModeOpen();
            d.TimerDelay(100);
            ASSERT_TRUE(std::isfinite(d.CellPotentialNow()));
        }
    }
}

} // namespace
} // namespace orvanex::sim
