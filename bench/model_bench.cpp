// The model's hot paths: the display form of a value (the text export writes
// three per point, up to 16000 points) and building a full schedule. The
// plain to_chars loop is the baseline the display form is compared with.
#include "model/current_program.h"
#include "model/units.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

using namespace orvanex;

namespace {

// The middle sweep covers 800 units at 50 per second, so it lasts 16 s and gives 1600 points at
// the 0.01 s period. Both formatting benchmarks take their input from here, which keeps their
// figures comparable.
std::vector<double> SampleCurrents() {
    Points points;
    BuildSchedule("LEVEL(100,20);\r\nLinear (-400,400,50);\r\nLEVEL(-3.3,100);", 0.01, 1e-9,
                  points);
    std::vector<double> values;
    for (const MeasuredPoint& p : points)
        values.push_back(p.Current);
    return values;
}

void BM_FormatQuantityPoints(benchmark::State& state) {
    const std::vector<double> values = SampleCurrents();
    const AxisRange axis = DefaultCurrentAxis();
    for (auto _ : state) {
        std::size_t total = 0;
        for (double v : values)
            total += FormatQuantity(v, axis).size();
        // Summing the lengths and handing over the total keeps the optimiser from dropping the
        // formatting calls.
        benchmark::DoNotOptimize(total);
    }
    // Counts values rather than passes, so the reported rate is per formatted value.
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}
BENCHMARK(BM_FormatQuantityPoints);

void BM_ToCharsFixedBaseline(benchmark::State& state) {
    const std::vector<double> values = SampleCurrents();
    const AxisRange axis = DefaultCurrentAxis();
    char buffer[64];
    for (auto _ : state) {
        std::size_t total = 0;
        for (double v : values) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v / axis.UnitFactor,
                                         std::chars_format::fixed, axis.Decimals);
            // to_chars writes no terminating zero, so r.ptr marks the end of the text. Building a
            // string charges the baseline for that step too.
            total += std::string(buffer, r.ptr).size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}
BENCHMARK(BM_ToCharsFixedBaseline);

void BM_BuildFullSchedule(benchmark::State& state) {
    // Declared outside the loop, so later builds receive the container the previous one filled.
    Points points;
    for (auto _ : state) {
        // 800 / 5 = 160 s, which at 0.01 s makes 16000 points per build.
        benchmark::DoNotOptimize(BuildSchedule("Linear (-400,400,5);", 0.01, 1e-9, points));
    }
}
BENCHMARK(BM_BuildFullSchedule);

// One iteration makes both parses, so the reported time is their sum.
void BM_ParseAxisDefaults(benchmark::State& state) {
    AxisRange axis;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseCurrentAxis("-500", "500 nA", axis));
        benchmark::DoNotOptimize(ParseTimeAxis("0", "16 s", axis));
    }
}
BENCHMARK(BM_ParseAxisDefaults);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
