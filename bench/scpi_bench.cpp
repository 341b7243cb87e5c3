// A run on the emulated SCPI unit over TCP at a period of 100 ms with 1 ms
// per reading, one query per reading: the readings averaged per point
// (target >= 80: min, median) and how late each window closed after its
// point's time, in readings of the time one took on average in the run, its
// round trip included (target: none more than one reading late; p99, max,
// late_windows). ORVANEX_SCPI_BENCH_POINTS sets the points (default 1000,
// 100 s of running).

#include "acquisition/measurement_run.h"
#include "acquisition/scpi/address.h"
#include "acquisition/scpi/scpi_instrument.h"
#include "model/current_program.h"
#include "model/units.h"
#include "tests/support/scpi_emulator_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using namespace orvanex;

constexpr double Period = 0.1;

struct NoMessages : MessageService {
    void ShowMessage(int) override {}
};

void BM_ScpiRunPacing(benchmark::State& state) {
    const char* env = std::getenv("ORVANEX_SCPI_BENCH_POINTS");
    const int points = env ? std::max(2, std::atoi(env)) : 1000;
    testing::ScpiEmulatorProcess emulator({"--reading-ms", "1", "--noise-uv", "2"});
    scpi::Address address;
    std::string error;
    if (!emulator.Started() || !scpi::ParseAddress(emulator.TcpAddress(), address, error)) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    auto unit = scpi::ScpiInstrument::Connect(address, error);
    if (!unit) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        Document doc;
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("LEVEL(100," + std::to_string(points * Period) + ");");
        doc.Current.Period = Period;
        ParseCurrentAxis("-200", "200 uA", doc.CurrentAxis);
        ParsePotentialAxis("-200", "200 mV", doc.PotentialAxis);
        NoMessages messages;
        DeviceLink devices(*unit, messages);
        HeadlessRunHost host;
        MeasurementRun run(doc, devices, {}, host);
        run.SetLiveDrawPeriod(std::numeric_limits<double>::infinity());
        run.RecordTimings(true);
        if (!run.Begin()) {
            state.SkipWithError("the run did not start");
            return;
        }
        run.Measure();
        run.Finish();
        std::vector<double> conversions, lateness;
        const auto& timings = run.Timings();
        double total = 0;
        for (std::size_t k = 1; k < doc.Data.size(); ++k) {
            conversions.push_back(double(timings[k].conversions));
            total += double(timings[k].conversions);
        }
        if (conversions.empty()) {
            state.SkipWithError(("no points: " + run.DeviceProblem()).c_str());
            return;
        }
        const double reading =
            (timings[doc.Data.size() - 1].closedAt - timings[0].closedAt) / total;
        double firstLate = -1, lastLate = -1;
        for (std::size_t k = 1; k < doc.Data.size(); ++k) {
            lateness.push_back((timings[k].closedAt - doc.Data[k].Time) / reading);
            if (lateness.back() > 1) {
                if (firstLate < 0) firstLate = doc.Data[k].Time;
                lastLate = doc.Data[k].Time;
            }
        }
        // When the late windows came (s of the run; -1: none).
        state.counters["first_late_s"] = firstLate;
        state.counters["last_late_s"] = lastLate;
        std::sort(conversions.begin(), conversions.end());
        std::sort(lateness.begin(), lateness.end());
        state.counters["reading_ms"] = reading * 1e3;
        state.counters["late_readings_p99"] = lateness[lateness.size() * 99 / 100];
        state.counters["points"] = double(doc.Data.size());
        state.counters["readings_min"] = conversions.front();
        state.counters["readings_median"] = conversions[conversions.size() / 2];
        state.counters["late_readings_max"] = lateness.back();
        state.counters["late_windows"] =
            double(std::count_if(lateness.begin(), lateness.end(), [](double l) { return l > 1; }));
    }
}
BENCHMARK(BM_ScpiRunPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
