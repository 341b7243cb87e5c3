// Cost of one conversion (AdcStartConversion + AdcReadRaw) of the simulated
// instrument for each load, while the output follows a slow triangle the way
// a run's points change it, and the conversions a real-time electrochemical
// cell sustains per second; the default cell also with a second couple, a
// follow-up reaction, both (target: at most twice the default cell's cost)
// and the lab's noise. Then the whole default run on the virtual clock.

#include "simulator/simulated_instrument.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace orvanex::sim;

SimulatorConfig Config(CellKind cell, ClockKind clock) {
    SimulatorConfig c;
    c.cell = cell;
    c.clock = clock;
    c.seed = 1;
    c.lock_dir = "/tmp/orvanex-bench-locks";
    if (clock == ClockKind::Real) c.conversion_us = 0.001; // no waiting: the model's own pace
    return c;
}

void Connect(SimulatedInstrument& d) {
    d.KvelSelectRangeFor(250e-9);
    d.AdcSelectInput(2, 0.5);
    d.AdcPrepare();
    d.DacSelectRange(2.0);
    d.KvelModeProgram();
    d.KvelSetElectrodes(3);
    d.KvelActivate();
}

// What the default cell gets beside its couple.
enum Extra { None = 0, SecondCouple = 1, FollowUp = 2, LabNoise = 4 };

// Every 1000 conversions the output moves one step along a +-0.4 triangle
// of 1600 steps, as the default program's points do.
void Conversions(benchmark::State& state, CellKind cell, ClockKind clock, int extra = None) {
    SimulatorConfig c = Config(cell, clock);
    if (extra & SecondCouple) {
        c.echem2_ox_mM = 0.2;
        c.echem2_e0_V = -0.3;
    }
    if (extra & FollowUp) c.echem_kchem_per_s = 1;
    if (extra & LabNoise) {
        c.hum_uV = 500;
        c.noise_corner_Hz = 100;
        c.drift_uV_s = 10;
    }
    SimulatedInstrument d(c);
    Connect(d);
    long n = 0;
    int step = 0;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        if (n++ % 1000 == 0) {
            int k = step++ % 3200;
            double x = k < 1600 ? -0.4 + k * 0.0005 : 0.4 - (k - 1600) * 0.0005;
            d.DacOutput(x);
        }
        d.AdcStartConversion();
        sum += d.AdcReadRaw();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_Conversion_Resistor(benchmark::State& s) {
    Conversions(s, CellKind::Resistor, ClockKind::Virtual);
}
void BM_Conversion_Randles(benchmark::State& s) {
    Conversions(s, CellKind::Randles, ClockKind::Virtual);
}
void BM_Conversion_Electrochemical(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Virtual);
}
void BM_Conversion_Electrochemical_SecondCouple(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Virtual, SecondCouple);
}
void BM_Conversion_Electrochemical_FollowUp(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Virtual, FollowUp);
}
void BM_Conversion_Electrochemical_SecondCoupleAndFollowUp(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Virtual, SecondCouple | FollowUp);
}
void BM_Conversion_Electrochemical_LabNoise(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Virtual, LabNoise);
}
// items_per_second here is conversions per second of real time (>= 100000).
void BM_Conversion_Electrochemical_RealClock(benchmark::State& s) {
    Conversions(s, CellKind::Electrochemical, ClockKind::Real);
}

// The default program (1600 points of 10 ms, -399.5 nA to 400 nA) measured
// as a run does, on the virtual clock: wall time of one 16 s run.
void BM_DefaultRunVirtualClock(benchmark::State& state) {
    for (auto _ : state) {
        SimulatedInstrument d(Config(CellKind::Electrochemical, ClockKind::Virtual));
        std::uint8_t h = d.TimerAllocate();
        d.KvelSelectRangeFor(250e-9);
        d.AdcSelectInput(2, 0.5);
        d.DacSelectRange(2.0);
        d.DacOutput(0);
        d.KvelReset();
        d.KvelModeClose();
        d.TimerDelay(2);
        d.KvelActivate();
        d.TimerDelay(2);
        d.KvelModeProgram();
        d.KvelSetElectrodes(2);
        d.TimerClear(h);
        d.TimerStart(h);
        double last = 0;
        for (int k = 0; k < 1600; ++k) {
            double current = (-399.5 + 0.5 * k) * 1e-9;
            d.DacOutput(current / d.KvelRangeFactor());
            std::int64_t sum = 0;
            int n = 0;
            do {
                d.AdcStartConversion();
                sum += d.AdcReadRaw();
                ++n;
            } while (d.TimerElapsed(h) < k * 0.01);
            last = d.AdcRawToValue(double(sum) / n);
        }
        benchmark::DoNotOptimize(last);
    }
}

} // namespace

BENCHMARK(BM_Conversion_Resistor);
BENCHMARK(BM_Conversion_Randles);
BENCHMARK(BM_Conversion_Electrochemical);
BENCHMARK(BM_Conversion_Electrochemical_SecondCouple);
BENCHMARK(BM_Conversion_Electrochemical_FollowUp);
BENCHMARK(BM_Conversion_Electrochemical_SecondCoupleAndFollowUp);
BENCHMARK(BM_Conversion_Electrochemical_LabNoise);
BENCHMARK(BM_Conversion_Electrochemical_RealClock)->MinTime(2.0);
BENCHMARK(BM_DefaultRunVirtualClock)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
