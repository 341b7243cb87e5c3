// Cost of one conversion (AdcStartConversion + AdcReadRaw) of the simulated
// instrument for each load, while the output follows a slow triangle the way
// a run's points change it, and the conversions a real-time electrochemical
// cell sustains per second. Then the whole default run on the virtual clock.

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

// Every 1000 conversions the output moves one step along a +-0.4 triangle
// of 1600 steps, as the default program's points do.
void Conversions(benchmark::State& state, CellKind cell, ClockKind clock) {
    SimulatedInstrument d(Config(cell, clock));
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
BENCHMARK(BM_Conversion_Electrochemical_RealClock)->MinTime(2.0);
BENCHMARK(BM_DefaultRunVirtualClock)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
