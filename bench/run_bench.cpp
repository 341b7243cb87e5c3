// A measurement run on the simulated instrument's real clock at a period of
// 1 ms, with every point drawn live on a window back buffer while another
// thread keeps presenting that buffer, as the window does.
//
// For every point k the sampling window should close at k x Period; the run
// clock reading that ended it is kept, and its lateness reported as median,
// 99th percentile and maximum (targets: p99 <= 50 us). The conversions per
// point are set against the number the simulator's conversion time allows in
// one period (target: >= 95 %). The same run without live drawing is the
// comparison, and so are the same runs with the run's journal written to
// the disk (the writer thread beside the sampling), which must not change
// the figures beyond the noise.

#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "display/graph_view.h"
#include "model/current_program.h"
#include "platform/qt/qt_surface.h"
#include "simulator/simulated_instrument.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvanex;

constexpr int Width = 1200;
constexpr int Height = 800;
constexpr double Period = 0.001;

struct NoMessages : MessageService {
    void ShowMessage(int) override {}
};

// The window's part of the run: the real graph view on a back buffer.
class WindowLike final : public RunHost, public GraphHost {
public:
    explicit WindowLike(Document& doc) : doc_(doc), graph_(doc, *this) {
        buffer_.Resize(Width, Height);
        graph_.State().System = QtSystemColours();
        graph_.LayoutPlotRect(Width, Height);
        graph_.CreateGraphTools();
    }
    BackBuffer& Buffer() { return buffer_; }
    int Plotted() const { return plotted_; }

    // GraphHost
    std::unique_ptr<Surface> AcquireWindowSurface() override { return buffer_.CreateSurface(); }
    void GraphRedrawn() override {}
    // RunHost
    void SetStatusText(int, const std::string& text) override { last_ = text; }
    bool QuerySaveData() override { return true; }
    void SetCaption(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void RestoreZoom() override {}
    void DrawGraphBase() override { graph_.DrawGraphBase(); }
    void HoldGraphSurface() override {
        held_ = buffer_.CreateSurface();
        graph_.State().FirstPointPending = true;
        held_->SelectPen(graph_.State().Tools.DataPen);
        held_->SetClipRect(graph_.State().PlotRect.ToPixelRect());
    }
    void PlotPoint(double t, double i, double e) override {
        graph_.PlotPoint(*held_, t, i, e);
        ++plotted_;
    }
    void ReleaseGraphSurface() override { held_.reset(); }
    void RepaintNow() override { graph_.RepaintNow(); }
    bool EscapeDown() override { return false; }

private:
    Document& doc_;
    BackBuffer buffer_;
    GraphView graph_;
    std::unique_ptr<Surface> held_;
    std::string last_;
    int plotted_ = 0;
};

// Shows the buffer about 60 times a second, as paint events would.
class Presenter {
public:
    explicit Presenter(BackBuffer& buffer) : buffer_(buffer) {
        thread_ = std::thread([this] {
            QImage screen(Width, Height, QImage::Format_RGB32);
            while (!stop_.load()) {
                {
                    QPainter p(&screen);
                    buffer_.Present(p, QRect());
                }
                ++frames_;
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
    }
    ~Presenter() {
        stop_ = true;
        thread_.join();
    }
    int Frames() const { return frames_; }

private:
    BackBuffer& buffer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void RunAtOneMillisecond(benchmark::State& state, sim::CellKind cell, bool live,
                         bool journal = false) {
    sim::SimulatorConfig config;
    config.clock = sim::ClockKind::Real;
    config.cell = cell;
    config.seed = 1;
    config.lock_dir = "/tmp/orvanex-run-bench-" + std::to_string(getpid());
    const double conversionTime = config.conversion_us * 1e-6;

    std::vector<double> lateness;
    double conversions = 0;
    double points = 0;
    int plotted = 0;
    int frames = 0;
    for (auto _ : state) {
        sim::SimulatedInstrument instrument(config);
        NoMessages messages;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        Document doc;
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("Linear (-400,400,400);"); // 2 s, 2000 points
        doc.Current.Period = Period;
        WindowLike window(doc);
        Presenter presenter(window.Buffer());
        MeasurementRun run(doc, devices, calibration, window);
        run.RecordTimings(true);
        run.SetLiveDrawPeriod(live ? Period / 2 : 1e9);
        RunJournal kept("/tmp/orvanex-run-bench-journal-" + std::to_string(getpid()));
        if (journal) run.SetJournal(&kept);
        if (!run.Begin()) {
            state.SkipWithError("the simulated instrument could not be claimed");
            return;
        }
        run.Measure();
        run.Finish();
        if (journal && !run.JournalProblem().empty()) {
            state.SkipWithError(run.JournalProblem().c_str());
            return;
        }
        kept.Discard();
        const auto& timings = run.Timings();
        for (std::size_t k = 1; k < timings.size(); ++k) {
            lateness.push_back((timings[k].closedAt - double(k) * Period) * 1e6);
            conversions += double(timings[k].conversions);
            points += 1;
        }
        plotted += window.Plotted();
        frames += presenter.Frames();
    }
    const double allowed = Period / conversionTime;
    state.counters["late_median_us"] = Percentile(lateness, 0.5);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] =
        lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    state.counters["conv_per_point"] = points > 0 ? conversions / points : 0;
    state.counters["conv_allowed"] = allowed;
    state.counters["conv_pct"] = points > 0 ? 100 * conversions / points / allowed : 0;
    state.counters["points_drawn"] = plotted;
    state.counters["frames_shown"] = frames;
}

BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_live, sim::CellKind::Resistor, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_not_drawn, sim::CellKind::Resistor, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_live_journal, sim::CellKind::Resistor, true, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, resistor_not_drawn_journal, sim::CellKind::Resistor, false,
                  true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunAtOneMillisecond, electrochemical_live, sim::CellKind::Electrochemical, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- the sampling thread's scheduling, on a quiet and on a busy machine -----

// One thread per core that never sleeps, at normal priority, for as long as
// it lives: every core busy, as another program's computation makes it.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned k = 0; k < cores; ++k)
            threads_.emplace_back([this] {
                std::uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    ++spins;
                spun_ += spins;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> spun_{0};
    std::vector<std::thread> threads_;
};

// The live-drawn resistor run of RunAtOneMillisecond, its sampling thread
// raised as the program raises it or left at normal priority, with or
// without every core kept busy. late_over_1ms counts the windows more than
// 1 ms late; the label names the scheduling the system granted.
void RunWithScheduling(benchmark::State& state, bool busy, bool raised) {
    sim::SimulatorConfig config;
    config.clock = sim::ClockKind::Real;
    config.cell = sim::CellKind::Resistor;
    config.seed = 1;
    config.lock_dir = "/tmp/orvanex-run-bench-" + std::to_string(getpid());
    const double conversionTime = config.conversion_us * 1e-6;

    std::vector<double> lateness;
    double conversions = 0;
    double points = 0;
    std::string granted;
    for (auto _ : state) {
        sim::SimulatedInstrument instrument(config);
        NoMessages messages;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        Document doc;
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("Linear (-400,400,400);"); // 2 s, 2000 points
        doc.Current.Period = Period;
        WindowLike window(doc);
        Presenter presenter(window.Buffer());
        MeasurementRun run(doc, devices, calibration, window);
        run.RecordTimings(true);
        run.SetLiveDrawPeriod(Period / 2);
        if (!raised)
            run.SetPriorityRaiser([] {
                SamplingPriority normal;
                normal.scheduling = SamplingScheduling::Normal;
                return normal;
            });
        if (!run.Begin()) {
            state.SkipWithError("the simulated instrument could not be claimed");
            return;
        }
        {
            std::unique_ptr<BusyCores> load = busy ? std::make_unique<BusyCores>() : nullptr;
            run.Measure();
        }
        run.Finish();
        granted = run.Priority().Describe();
        const auto& timings = run.Timings();
        for (std::size_t k = 1; k < timings.size(); ++k) {
            lateness.push_back((timings[k].closedAt - double(k) * Period) * 1e6);
            conversions += double(timings[k].conversions);
            points += 1;
        }
    }
    const double allowed = Period / conversionTime;
    state.SetLabel(granted);
    state.counters["late_median_us"] = Percentile(lateness, 0.5);
    state.counters["late_p99_us"] = Percentile(lateness, 0.99);
    state.counters["late_max_us"] =
        lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    state.counters["late_over_1ms"] =
        double(std::count_if(lateness.begin(), lateness.end(), [](double l) { return l > 1000; }));
    state.counters["conv_per_point"] = points > 0 ? conversions / points : 0;
    state.counters["conv_allowed"] = allowed;
    state.counters["conv_pct"] = points > 0 ? 100 * conversions / points / allowed : 0;
}

BENCHMARK_CAPTURE(RunWithScheduling, quiet_raised, false, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunWithScheduling, quiet_normal, false, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunWithScheduling, busy_raised, true, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RunWithScheduling, busy_normal, true, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless told otherwise: the benchmark needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
