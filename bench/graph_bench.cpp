// A full paint of the graph with 16000 measured-looking points into a
// 1200 x 800 back buffer, against a bare QPainter polyline through the same
// pixels on the same back-buffer image. Targets: paint median <= 3 ms, ratio of
// the medians <= 1.5.
//
// PaintVsPolyline times both alternately in one run, which keeps the ratio
// steady on a busy machine; the two plain benchmarks give Google Benchmark's
// own statistics.

#include "display/graph_view.h"
#include "model/current_program.h"
#include "model/overlays.h"
#include "platform/qt/qt_surface.h"
#include "tests/display/sample_trace.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace orvanex;

constexpr int Width = 1200;
constexpr int Height = 800;
constexpr int PointCount = 16000;

// At a ratio above 1 the bare polyline goes through the same points between
// whole logical pixels, as the paint draws them there, with a pen one
// logical pixel wide.
struct Scene {
    Document doc;
    GraphViewState view;
    BackBuffer buffer;
    double ratio;
    std::vector<QPoint> pixels;  // the data line's pixels, for the bare polyline
    std::vector<QPointF> points; // the same between pixels, above ratio 1

    explicit Scene(double ratio = 1) : ratio(ratio) {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
        doc.Data = sample::RampTrace(PointCount, 16.0);
        view.System = QtSystemColours();
        LayoutPlotRect(view, Width, Height);
        CreateGraphTools(view, doc.Config.Graph);
        buffer.Resize(Width, Height, ratio);
        Paint(); // scales for the mapping below
        const double left = view.PlotRect.Left, bottom = view.PlotRect.Bottom;
        for (const auto& p : doc.Data) {
            if (ratio == 1)
                pixels.emplace_back(MapX(view, doc, p.Time, p.Current),
                                    MapPotential(view, doc, p.Potential));
            else
                points.emplace_back(left + (p.Time - doc.TimeAxis.Min) * view.XScale,
                                    bottom - (p.Potential - doc.PotentialAxis.Min) *
                                                 view.PotentialScale);
        }
    }

    void Paint() {
        auto surface = buffer.CreateSurface();
        PaintGraph(view, doc, *surface, WindowGraphFrame(view.PlotRect));
    }

    void Polyline() {
        buffer.PaintDirectly([this](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen pen(QColor(255, 0, 0));
            pen.setWidth(ratio == 1 ? 0 : 1);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.setClipRect(QRect(70, 70, Width - 130, Height - 95));
            if (ratio == 1)
                p.drawPolyline(pixels.data(), int(pixels.size()));
            else
                p.drawPolyline(points.data(), int(points.size()));
        });
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void PaintGraph16000(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state)
        s.Paint();
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(PaintGraph16000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BarePolyline16000(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state)
        s.Polyline();
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BarePolyline16000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times `a` and `b` alternately, once each per iteration, and reports their
// medians in ms under the two names and the ratio a / b.
template <class A, class B>
void Alternately(benchmark::State& state, const char* aName, A&& a, const char* bName, B&& b) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ta, tb;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        a();
        const auto t1 = Clock::now();
        b();
        const auto t2 = Clock::now();
        ta.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        tb.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double ma = Median(ta), mb = Median(tb);
    state.counters[aName] = ma;
    state.counters[bName] = mb;
    state.counters["ratio"] = mb > 0 ? ma / mb : 0;
}

void PaintVsPolyline(benchmark::State& state) {
    Scene& s = TheScene();
    Alternately(
        state, "paint_ms", [&] { s.Paint(); }, "polyline_ms", [&] { s.Polyline(); });
}
BENCHMARK(PaintVsPolyline)->Unit(benchmark::kMillisecond)->Iterations(300);

// The same paint with five overlays of 16000 points each under the curve,
// against the single curve, alternately. Target: ratio <= 6.5.
void OverlaysVsSingle(benchmark::State& state) {
    Scene& s = TheScene();
    Document single = s.doc;
    Document overlaid = s.doc;
    for (int k = 0; k < 5; ++k) {
        Points p = sample::RampTrace(PointCount, 16.0);
        for (MeasuredPoint& q : p)
            q.Potential += 0.02 * (k + 1);
        overlaid.Overlays.push_back(MakeOverlay("run" + std::to_string(k) + ".orx", s.doc.Current,
                                                std::move(p), OverlayPalette[k]));
    }
    auto paint = [&s](const Document& doc) {
        auto surface = s.buffer.CreateSurface();
        PaintGraph(s.view, doc, *surface, WindowGraphFrame(s.view.PlotRect));
    };
    Alternately(
        state, "overlays_ms", [&] { paint(overlaid); }, "single_ms", [&] { paint(single); });
}
BENCHMARK(OverlaysVsSingle)->Unit(benchmark::kMillisecond)->Iterations(200);

// At a device pixel ratio of 2: the paint of the same 16000 points against
// a bare QPainter polyline on the same picture. Target: ratio <= 1.25.
void PaintVsPolylineAtRatio2(benchmark::State& state) {
    static Scene s(2);
    Alternately(
        state, "paint_ms", [&] { s.Paint(); }, "polyline_ms", [&] { s.Polyline(); });
}
BENCHMARK(PaintVsPolylineAtRatio2)->Unit(benchmark::kMillisecond)->Iterations(200);

// The paint's fixed cost: frame, marks, labels and program line, no point.
// Target: <= 0.1 ms.
void PaintWithoutPoints(benchmark::State& state) {
    Scene& s = TheScene();
    Document empty = s.doc;
    empty.Data.clear();
    for (auto _ : state) {
        auto surface = s.buffer.CreateSurface();
        PaintGraph(s.view, empty, *surface, WindowGraphFrame(s.view.PlotRect));
    }
}
BENCHMARK(PaintWithoutPoints)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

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
