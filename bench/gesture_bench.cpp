// The graph's gestures over 16000 measured-looking points in a 1200 x 800
// back buffer: a left-click read-out (FindNearestPoint and the crosses drawn
// by inversion), FindNearestPoint alone, a Ctrl + click fit across all the
// points, and a full zoom (band, texts, axes, repaint) with the double click
// back, against the plain full paint of the same scene (graph_bench).
// Targets: read-out and fit well under a millisecond; ZoomVsPaint's ratio of
// the medians (one zoom repaint against one paint) <= 1.2.

#include "display/mouse_interaction.h"
#include "model/current_program.h"
#include "platform/qt/back_buffer.h"
#include "platform/qt/qt_surface.h"
#include "tests/display/sample_trace.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace orvanex;

constexpr int Width = 1200;
constexpr int Height = 800;
constexpr int PointCount = 16000;

class NullDialogs : public DialogHost {
public:
    int RunModal(const std::string&, Dialog&) override { return DialogCancel; }
    std::unique_ptr<ModelessDialog> OpenModeless(const std::string&, Dialog&) override {
        return nullptr;
    }
    void ProcessPendingEvents() override {}
};

struct Scene : GestureHost {
    Document doc;
    GraphViewState view;
    ZoomState zoom;
    BackBuffer buffer;
    NullDialogs dialogs;
    GraphGestures gestures{doc, view, zoom, *this};

    Scene() {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
        doc.Data = sample::RampTrace(PointCount, 16.0);
        view.System = QtSystemColours();
        LayoutPlotRect(view, Width, Height);
        CreateGraphTools(view, doc.Config.Graph);
        buffer.Resize(Width, Height);
        RepaintNow();
    }
    PixelPoint PixelOf(int index) const {
        const MeasuredPoint& p = doc.Data[std::size_t(index)];
        return {MapX(view, doc, p.Time, p.Current), MapPotential(view, doc, p.Potential)};
    }

    std::unique_ptr<Surface> AcquireWindowSurface() override { return buffer.CreateSurface(); }
    void SetStatusText(int, const std::string& text) override { benchmark::DoNotOptimize(text); }
    DialogHost& Dialogs() override { return dialogs; }
    void RepaintNow() override {
        auto surface = buffer.CreateSurface();
        PaintGraph(view, doc, *surface, WindowGraphFrame(view.PlotRect));
    }

    // A zoom to the middle of the frame and the double click back: two
    // full repaints.
    void ZoomAndBack() {
        const PlotRectangle& p = view.PlotRect;
        gestures.OnMouse({MouseEvent::RightDown, p.Left + 200, p.Top + 100, false, true});
        gestures.OnMouse({MouseEvent::Move, p.Right - 200, p.Bottom - 100, false, true});
        gestures.OnMouse({MouseEvent::RightUp, p.Right - 200, p.Bottom - 100});
        gestures.OnMouse({MouseEvent::LeftDoubleClick, p.Left + 300, p.Top + 200});
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void ReadOut16000(benchmark::State& state) {
    Scene& s = TheScene();
    const PixelPoint a = s.PixelOf(4000), b = s.PixelOf(12000);
    bool first = true;
    for (auto _ : state) {
        const PixelPoint at = first ? a : b;
        first = !first;
        s.gestures.LeftButtonDown(at.x, at.y, false);
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(ReadOut16000)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void FindNearestPoint16000(benchmark::State& state) {
    Scene& s = TheScene();
    const PixelPoint at = s.PixelOf(8000);
    for (auto _ : state)
        benchmark::DoNotOptimize(FindNearestPoint(s.doc, s.view.PlotRect, at.x, at.y));
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(FindNearestPoint16000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void SlopeFit16000(benchmark::State& state) {
    Scene& s = TheScene();
    s.gestures.LeftButtonDown(s.PixelOf(1).x, s.PixelOf(1).y, false);
    for (auto _ : state)
        s.gestures.FitSlope(0, PointCount - 1); // the second cross and the fit
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(SlopeFit16000)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One zoom repaint (half of a zoom and its way back) against one plain
// paint, alternately, so that a busy machine slows both alike.
void ZoomVsPaint(benchmark::State& state) {
    Scene& s = TheScene();
    using Clock = std::chrono::steady_clock;
    std::vector<double> zoom, paint;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.ZoomAndBack();
        const auto t1 = Clock::now();
        s.RepaintNow();
        const auto t2 = Clock::now();
        zoom.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() / 2);
        paint.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double mz = Median(zoom), mp = Median(paint);
    state.counters["zoom_repaint_ms"] = mz;
    state.counters["paint_ms"] = mp;
    state.counters["ratio"] = mp > 0 ? mz / mp : 0;
}
BENCHMARK(ZoomVsPaint)->Unit(benchmark::kMillisecond)->Iterations(200);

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
