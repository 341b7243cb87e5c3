// "orvanex analyze" of a 16000-point data file (target < 20 ms): reading
// the file, the transition times of its 20 LEVEL steps, the ohmic drops at
// its 39 edges and the slope over every point, written as text and as
// JSON; and the analysis of the points alone.
#include "cli/analyze.h"
#include "files/data_file.h"
#include "model/analysis.h"
#include "model/current_program.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanex;

namespace {

std::string Program() {
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "LEVEL(2,5); OPEN(3); ";
    return text;
}

// A Sand transition at 2 s into each LEVEL, 1 kOhm in series, a slow
// relaxation while open.
Points Curve(const MethodRecord& r) {
    Points p;
    BuildSchedule(r.ProgramText.str(), r.Period, 1e-6, p);
    double since = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (k == 0 || (p[k].Current != 0) != (p[k - 1].Current != 0)) since = p[k].Time;
        const double t = p[k].Time + r.Period / 2 - since;
        double e = 0.1 * std::exp(-t);
        if (p[k].Current != 0)
            e = t >= 2 ? 1.9
                       : 0.2 + 0.025693 * std::log(std::sqrt(t) / (std::sqrt(2.0) - std::sqrt(t)));
        p[k].Potential = e + p[k].Current * 1e3;
    }
    return p;
}

MethodRecord Record() {
    MethodRecord r;
    r.ProgramText.Set(Program());
    r.CurrentMinText.Set("-5");
    r.CurrentMaxText.Set("5 uA");
    r.PotentialMinText.Set("-2");
    r.PotentialMaxText.Set("2 V");
    r.Period = 0.01;
    return r;
}

void BM_AnalyzeFile(benchmark::State& state) {
    const bool json = state.range(0) != 0;
    const MethodRecord r = Record();
    const Points points = Curve(r);
    const std::string file = "/tmp/analysis-bench-" + std::to_string(getpid()) + ".orx";
    if (points.size() != 16000 || !WriteDataFile(file, r, points).ok()) {
        state.SkipWithError("no 16000-point file");
        return;
    }
    std::vector<std::string> words = {"analyze", file, "--from", "0",    "--to",   "160",
                                      "--n",     "1",  "--area", "0.01", "--conc", "1"};
    if (json) words.push_back("--json");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        const int status = AnalyzeSubcommand(int(argv.size()), argv.data(), out, stderr);
        if (status != 0) state.SkipWithError("analyze failed");
    }
    std::fclose(out);
    std::remove(file.c_str());
}
BENCHMARK(BM_AnalyzeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AnalyzePoints(benchmark::State& state) {
    const MethodRecord r = Record();
    const Points points = Curve(r);
    for (auto _ : state) {
        const Analysis a = AnalyzeMeasurement(r, points);
        benchmark::DoNotOptimize(a.transitions.data());
    }
    // What the timing covers: every transition and drop found.
    const Analysis a = AnalyzeMeasurement(r, points);
    double found = 0, drops = 0;
    for (const TransitionTime& t : a.transitions)
        found += t.found;
    for (const OhmicDrop& d : a.drops)
        drops += d.found;
    state.counters["transitions"] = found;
    state.counters["drops"] = drops;
}
BENCHMARK(BM_AnalyzePoints)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
