// The file layer at full size: saving and loading a 16000-point data file,
// each measured against plain write()/read() of the same bytes in the same
// iterations (counter "ratio", target <= 3), and the text export of 16000
// points (target <= 10 ms). Run with repetitions and read the medians:
//   files_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// ORVANEX_BENCH_DIR chooses the directory written to (default: the system's
// temporary directory).

#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace orvanex;
using Clock = std::chrono::steady_clock;

// The directory written to, removed at exit. Kept in a plain array: a string
// would be destroyed before the exit handler that needs it runs.
char benchDirectory[4096];

std::string BenchDirectory() {
    static const bool made = [] {
        const char* base = std::getenv("ORVANEX_BENCH_DIR");
        const std::string pattern =
            ((base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
             "orvanex-bench-XXXXXX")
                .string();
        if (pattern.size() >= sizeof benchDirectory) std::abort();
        std::memcpy(benchDirectory, pattern.c_str(), pattern.size() + 1);
        if (!::mkdtemp(benchDirectory)) std::abort();
        std::atexit([] { std::filesystem::remove_all(benchDirectory); });
        return true;
    }();
    (void)made;
    return benchDirectory;
}

const Document& FullMeasurement() {
    static const Document doc = [] {
        Document d;
        ResetToDefaults(d);
        d.Current.ProgramText.Set("LINEAR(-400,400,5);"); // 160 s at 10 ms: 16000 points
        CompileProgram(d);
        BuildSchedule(d);
        if (d.Data.size() != std::size_t(MaxPoints)) std::abort();
        for (std::size_t k = 0; k < d.Data.size(); ++k)
            d.Data[k].Potential = 0.4 * std::sin(0.003 * double(k)) + 1e-6 * double(k);
        return d;
    }();
    return doc;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The baseline: the same bytes through open/write/fsync/close. The flush is
// part of it because the data file is flushed too; without it the comparison
// would be against the page cache only.
void PlainWrite(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || WriteAllBytes(fd, bytes.data(), bytes.size()) != 0 || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

void PlainRead(const std::string& path, std::vector<std::uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got <= 0) break;
        filled += std::size_t(got);
    }
    ::close(fd);
    if (filled != out.size()) std::abort();
}

void BM_SaveDataFile16000(benchmark::State& state) {
    const Document& doc = FullMeasurement();
    const std::string path = JoinPath(BenchDirectory(), "save.orx");
    const std::string plain = JoinPath(BenchDirectory(), "plain-save.bin");
    const std::vector<std::uint8_t> bytes = EncodeDataFile(doc.Current, doc.Data);
    double saveTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!WriteDataFile(path, doc.Current, doc.Data).ok()) std::abort();
        const auto t1 = Clock::now();
        PlainWrite(plain, bytes);
        const auto t2 = Clock::now();
        saveTotal += Seconds(t1 - t0);
        plainTotal += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = saveTotal / plainTotal;
    state.counters["plain_ms"] = 1e3 * plainTotal / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SaveDataFile16000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadDataFile16000(benchmark::State& state) {
    const Document& doc = FullMeasurement();
    const std::string path = JoinPath(BenchDirectory(), "load.orx");
    if (!WriteDataFile(path, doc.Current, doc.Data).ok()) std::abort();
    std::vector<std::uint8_t> buffer(DataFileSize(doc.Data.size()));
    // Both sides read into a destination that already exists, as a reload
    // does: the comparison is of the work, not of first-touch page faults.
    DataFileContents contents;
    double loadTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!ReadDataFile(path, contents).ok()) std::abort();
        const auto t1 = Clock::now();
        PlainRead(path, buffer);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(contents.Data.data());
        benchmark::DoNotOptimize(buffer.data());
        loadTotal += Seconds(t1 - t0);
        plainTotal += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = loadTotal / plainTotal;
    state.counters["plain_ms"] = 1e3 * plainTotal / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations() * buffer.size()));
}
BENCHMARK(BM_LoadDataFile16000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExportText16000(benchmark::State& state) {
    const Document& doc = FullMeasurement();
    const std::string path = JoinPath(BenchDirectory(), "export.txt");
    for (auto _ : state)
        if (!ExportText(doc, path).ok()) std::abort();
}
BENCHMARK(BM_ExportText16000)->Unit(benchmark::kMillisecond);

// The formatting alone, to tell it apart from the disk.
void BM_FormatTextExport16000(benchmark::State& state) {
    const Document& doc = FullMeasurement();
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatTextExport(doc));
}
BENCHMARK(BM_FormatTextExport16000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
