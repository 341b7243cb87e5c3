// Overlays on the graph: each in its colour before the current measurement's
// lines, shifted to the chosen step edge, against current in that display,
// and a legend naming them; nothing of it without overlays.

#include "display/graph_view.h"
#include "model/current_program.h"
#include "model/overlays.h"
#include "tests/support/recording_surface.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

// The document holds a measurement whose program steps at 1 s and two overlays of a program that
// steps at 2 s. A test changes doc, paints again and reads the recorded calls, so expected places
// come from the mapping functions and not from pixels.
class OverlayDrawing : public ::testing::Test {
protected:
    OverlayDrawing() {
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("OPEN(1); LEVEL(100,3);");
        doc.Current.Period = RoundToReal6(0.1);
        ParseAxes(doc);
        CompileProgram(doc);
        LayoutPlotRect(view, 860, 495);
        CreateGraphTools(view, doc.Config.Graph);
        BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period, doc.CurrentAxis.UnitFactor,
                      doc.Data);
        // Copying the current record carries over the 0.1 period, so only the program text
        // differs.
        MethodRecord r = doc.Current;
        r.ProgramText.Set("OPEN(2); LEVEL(100,2);");
        Points p;
        BuildSchedule(r.ProgramText.str(), r.Period, 1e-9, p);
        // One constant potential puts the overlay points at a single known height, which the tests
        // look up as 0.2.
        for (MeasuredPoint& q : p)
            q.Potential = 0.2;
        doc.Overlays.push_back(MakeOverlay("/tmp/yesterday.orx", r, p, OverlayPalette[0]));
        // Five points at a 0.1 period end well before the step at 2 s. The record r still holds
        // the whole program, so it is the points that leave this overlay without edge 1.
        p.resize(5);
        doc.Overlays.push_back(MakeOverlay("/tmp/short.orx", r, p, OverlayPalette[1]));
    }

    // The result refers to the surface's own list, which the next call clears and refills. Finish
    // with it, or copy from it, before painting again.
    const std::vector<RecordedCall>& Paint() {
        surface.ClearCalls();
        PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
        return surface.Calls();
    }
    // Paints afresh, so it sees the latest changes to doc, and copies the matches so that two
    // results can be held side by side.
    std::vector<RecordedCall> LinesIn(Colour c) {
        std::vector<RecordedCall> out;
        for (const RecordedCall& call : Paint())
            if (call.op == SurfaceOp::LineTo && call.state.pen.colour == c &&
                call.state.pen.width == 1)
                out.push_back(call);
        return out;
    }

    Document doc;
    GraphViewState view;
    RecordingSurface surface;
};

TEST_F(OverlayDrawing, UnderTheMeasurementInTheirColoursAndShiftedToTheEdge) {
    const std::vector<RecordedCall>& calls = Paint();
    // calls.size() stands for "not found", since no index can reach it.
    std::size_t firstOverlay = calls.size(), firstData = calls.size();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].op != SurfaceOp::LineTo) continue;
        if (calls[k].state.pen.colour == OverlayPalette[0] && firstOverlay == calls.size())
            firstOverlay = k;
        if (calls[k].state.pen == view.Tools.DataPen && firstData == calls.size()) firstData = k;
        if (calls[k].state.pen.colour == OverlayPalette[0]) EXPECT_TRUE(calls[k].state.clipped);
    }
    ASSERT_LT(firstOverlay, calls.size());
    EXPECT_LT(firstOverlay, firstData);
    // One segment per point: from the first point's place to each next one.
    const auto at0 = LinesIn(OverlayPalette[0]);
    ASSERT_EQ(at0.size(), doc.Overlays[0].points.size());
    EXPECT_EQ(at0.front().from.x, MapProgramX(view, doc, 0));
    EXPECT_EQ(at0.back().to.y, MapPotential(view, doc, 0.2));
    // On edge 1 the overlay's 2 s lie on the measurement's 1 s.
    doc.OverlayAlignEdge = 1;
    const auto shifted = LinesIn(OverlayPalette[0]);
    // The shift is 1 s - 2 s = -1 s, so the overlay's own t = 0 lands at -1 s.
    EXPECT_EQ(shifted.front().from.x, MapProgramX(view, doc, -1.0));
    // The short overlay has no edge 1: at its own t = 0.
    EXPECT_EQ(LinesIn(OverlayPalette[1]).front().from.x, MapProgramX(view, doc, 0));
}

TEST_F(OverlayDrawing, TheLegendNamesEachAndSaysWhatIsNotAligned) {
    doc.OverlayAlignEdge = 1;
    std::vector<std::string> texts;
    for (const RecordedCall& c : Paint())
        if (c.op == SurfaceOp::DrawText) texts.push_back(c.text);
    // The legend's texts are the last ones drawn, after the axis labels.
    const std::vector<std::string> legend(texts.end() - 3, texts.end());
    EXPECT_EQ(legend, (std::vector<std::string>{"this measurement", "yesterday.orx (-1 s)",
                                                "short.orx (no edge 1: at t = 0)"}));
    // Without overlays even the entry for the current measurement must go.
    doc.Overlays.clear();
    for (const RecordedCall& c : Paint())
        EXPECT_NE(c.text, "this measurement");
}

TEST_F(OverlayDrawing, AgainstCurrentNoShift) {
    doc.OverlayAlignEdge = 1;
    doc.DisplayMode = DisplayPotentialCurrent;
    const auto lines = LinesIn(OverlayPalette[0]);
    ASSERT_FALSE(lines.empty());
    const PixelPoint first = lines.front().from;
    EXPECT_EQ(first.y, MapPotential(view, doc, 0.2));
    // The x axis now shows current, so the chosen edge must not move the overlay: its first point
    // stays at zero current.
    EXPECT_EQ(first.x, MapX(view, doc, 0, 0));
}

} // namespace
} // namespace orvanex
