// The whole process "orvanex info --json --points" of a 16000-point data
// file against a Python script that builds the same record and points and
// writes json.dumps of them (counter "ratio", target <= 0.3), and against
// "orvanex export --csv FILE -" of the same file (counter "csv_ratio"); the
// same without what starting each program costs ("net_ratio"). Each
// iteration starts both programs once, output to /dev/null, and the counters
// are the sums of their times.
//
// And "orvanex plot FILE --png OUT" of the same file against "orvanex export
// FILE OUT" (counter "ratio", target <= 1.5), both in the file's folder (no
// orvanex.ini there), writing their files.

#include "files/data_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PointCount = 16000;

// A run's points: time steps of the period, a current ramp and a potential
// that follows it; every value with all the digits a 6-byte real holds.
double Time(int k) {
    return 0.010000000000005116 * k;
}
double Current(int k) {
    return -4e-7 + 8e-7 * k / PointCount;
}
double Potential(int k) {
    return 0.35 * std::sin(k / 700.0) - 0.0012 * std::cos(k / 13.0);
}

// The same points in Python, rounded to the 40-bit fraction of a 6-byte
// real, and the JSON object info writes, by the C encoder of json.dumps
// (an indent would take its slower Python one).
constexpr const char* PythonScript = R"(import json, math, sys
def real6(x):
    if x == 0:
        return 0.0
    m, e = math.frexp(x)
    return math.ldexp(round(m * 2.0**40) / 2.0**40, e)
n = 16000
points = [[real6(0.010000000000005116 * k), real6(-4e-7 + 8e-7 * k / n),
           real6(0.35 * math.sin(k / 700.0) - 0.0012 * math.cos(k / 13.0))] for k in range(n)]
record = {"TimeMinText": "0", "TimeMaxText": "16 s", "PotentialMinText": "-500",
          "PotentialMaxText": "500 mV", "CurrentMinText": "-500", "CurrentMaxText": "500 nA",
          "ProgramText": "Linear (-400,400,50);", "Description": "Date & time: \r\n",
          "Period": real6(0.01)}
doc = {"file": "m.orx", "record": record, "point_count": n,
       "methods": [{"number": 1, "name": "Standard"}], "points": points}
sys.stdout.write(json.dumps(doc))
sys.stdout.write("\n")
)";

struct Files {
    fs::path dir, data, script;
};

// The benchmark's folder goes when the program ends.
struct RemovedAtExit {
    fs::path dir;
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Files& Prepared() {
    static const Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("orvanex-cli-bench-" + std::to_string(::getpid()));
        fs::create_directories(f.dir);
        static const RemovedAtExit removed{f.dir};
        f.data = f.dir / "m.orx";
        f.script = f.dir / "json_dumps.py";
        orvanex::Points points;
        for (int k = 0; k < PointCount; ++k)
            points.push_back({Time(k), Current(k), Potential(k)});
        orvanex::MethodRecord record;
        if (!orvanex::WriteDataFile(f.data.string(), record, points).ok()) std::abort();
        std::ofstream(f.script) << PythonScript;
        return f;
    }();
    return files;
}

// Seconds from start to exit of one process, its output to /dev/null; a
// negative value when it did not start or did not exit with 0.
double RunOnce(std::vector<std::string> args, const fs::path& cwd = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_InfoJsonAgainstPythonJsonDumps(benchmark::State& state) {
    const Files& f = Prepared();
    const std::string data = f.data.string();
    double info = 0, python = 0, csv = 0, orvanexStart = 0, pythonStart = 0;
    for (auto _ : state) {
        const double a = RunOnce({ORVANEX_EXECUTABLE, "info", "--json", "--points", data});
        const double b = RunOnce({"python3", f.script.string()});
        const double c = RunOnce({ORVANEX_EXECUTABLE, "export", "--csv", data, "-"});
        // What starting each program costs alone.
        const double d = RunOnce({ORVANEX_EXECUTABLE, "--version"});
        const double e = RunOnce({"python3", "-c", "pass"});
        orvanexStart += d;
        pythonStart += e;
        if (a < 0 || b < 0 || c < 0 || d < 0 || e < 0) {
            state.SkipWithError(a < 0   ? "orvanex info failed"
                                : b < 0 ? "python3 did not run the script"
                                        : "orvanex export failed");
            return;
        }
        info += a;
        python += b;
        csv += c;
        state.SetIterationTime(a);
    }
    const double n = double(state.iterations());
    state.counters["ratio"] = info / python;
    state.counters["csv_ratio"] = info / csv;
    state.counters["info_ms"] = 1e3 * info / n;
    state.counters["python_ms"] = 1e3 * python / n;
    state.counters["csv_ms"] = 1e3 * csv / n;
    // The work beyond starting the program: the JSON of the points alone.
    state.counters["net_ratio"] = (info - orvanexStart) / (python - pythonStart);
    state.counters["start_ms"] = 1e3 * orvanexStart / n;
    state.counters["python_start_ms"] = 1e3 * pythonStart / n;
}

void BM_PlotPngAgainstExport(benchmark::State& state) {
    const Files& f = Prepared();
    const std::string data = f.data.string();
    double plot = 0, exported = 0;
    for (auto _ : state) {
        const double a = RunOnce({ORVANEX_EXECUTABLE, "plot", data, "--png", "m.png"}, f.dir);
        const double b = RunOnce({ORVANEX_EXECUTABLE, "export", data, "m.txt"}, f.dir);
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "orvanex plot failed" : "orvanex export failed");
            return;
        }
        plot += a;
        exported += b;
        state.SetIterationTime(a);
    }
    const double n = double(state.iterations());
    state.counters["ratio"] = plot / exported;
    state.counters["plot_ms"] = 1e3 * plot / n;
    state.counters["export_ms"] = 1e3 * exported / n;
}

} // namespace

BENCHMARK(BM_PlotPngAgainstExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

BENCHMARK(BM_InfoJsonAgainstPythonJsonDumps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK_MAIN();
