// The report of a 16000-point measurement printed into a PDF file through
// Qt, whole, against the same page without its data line; the difference is
// the share of the time spent on the data line.
//
// WholeAndShare alternates both in one run and reports the medians and the
// share, which keeps the figure steady on a busy machine.

#include "model/current_program.h"
#include "platform/qt/qt_printing.h"
#include "printing/report.h"
#include "tests/display/sample_trace.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace orvanex;

struct Job {
    Document doc;
    QTemporaryDir dir;
    qt::QtPrinters printers;
    std::string file = dir.filePath("report.pdf").toStdString();

    explicit Job(bool withData) {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
        if (withData) doc.Data = sample::RampTrace(16000, 16.0);
    }
    void Print() {
        PrintServices services{printers, nullptr, {}};
        if (!PrintReport(services, doc, PrintSetup{}, file)) std::abort();
    }
};

double Seconds(Job& job) {
    const auto start = std::chrono::steady_clock::now();
    job.Print();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ReportToPdf(benchmark::State& state) {
    Job job(true);
    for (auto _ : state)
        job.Print();
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond);

void BM_ReportToPdfWithoutDataLine(benchmark::State& state) {
    Job job(false);
    for (auto _ : state)
        job.Print();
}
BENCHMARK(BM_ReportToPdfWithoutDataLine)->Unit(benchmark::kMillisecond);

void BM_WholeAndShare(benchmark::State& state) {
    Job whole(true), bare(false);
    std::vector<double> withData, without;
    for (auto _ : state) {
        withData.push_back(Seconds(whole));
        without.push_back(Seconds(bare));
    }
    const double w = Median(withData), b = Median(without);
    state.counters["whole_ms"] = w * 1e3;
    state.counters["without_data_ms"] = b * 1e3;
    state.counters["data_line_share"] = w > 0 ? (w - b) / w : 0;
}
BENCHMARK(BM_WholeAndShare)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
