// The graph's marks of the analysis: nothing unless asked for, and where
// asked the tangents meeting at each transition time and a bar over each
// ohmic jump, where the analysis put them.

#include "display/graph_view.h"
#include "model/analysis.h"
#include "model/current_program.h"
#include "tests/support/recording_surface.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanex {
namespace {

class AnalysisMarks : public ::testing::Test {
protected:
    AnalysisMarks() {
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set("LEVEL(100,3); LEVEL(-100,1);");
        doc.Current.Period = RoundToReal6(0.01);
        ParseAxes(doc);
        CompileProgram(doc);
        LayoutPlotRect(view, 860, 495);
        CreateGraphTools(view, doc.Config.Graph);
        BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period, doc.CurrentAxis.UnitFactor,
                      doc.Data);
        // A transition at 2 s to 400 mV, 100 kohm in series.
        for (MeasuredPoint& p : doc.Data) {
            const double t = p.Time + 0.005;
            const double e =
                t >= 2 ? 0.4
                       : -0.1 + 0.025693 * std::log(std::sqrt(t) / (std::sqrt(2.0) - std::sqrt(t)));
            p.Potential = std::max(-0.3, e) + p.Current * 1e5;
        }
    }

    // The lines drawn after the data line's last segment, in order.
    std::vector<RecordedCall> MarkLines() {
        surface.ClearCalls();
        PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
        const std::vector<RecordedCall> lines = surface.Lines();
        std::size_t last = 0;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k].state.pen == view.Tools.DataPen) last = k + 1;
        return {lines.begin() + std::ptrdiff_t(last), lines.end()};
    }

    Document doc;
    GraphViewState view;
    RecordingSurface surface;
};

TEST_F(AnalysisMarks, NoneUnlessAskedForAndNoneAgainstCurrent) {
    EXPECT_TRUE(MarkLines().empty());
    surface.ClearCalls();
    PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
    const std::vector<RecordedCall> before = surface.Calls();
    doc.Analysis.marks = true;
    EXPECT_FALSE(MarkLines().empty());
    doc.Analysis.marks = false;
    surface.ClearCalls();
    PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
    EXPECT_EQ(surface.Calls().size(), before.size());
    doc.Analysis.marks = true;
    doc.DisplayMode = DisplayPotentialCurrent;
    EXPECT_TRUE(MarkLines().empty());
}

TEST_F(AnalysisMarks, TangentsMeetAtTheTransitionAndABarSpansTheJump) {
    doc.Analysis.marks = true;
    {
        // Falling, the tangents fall too.
        Document falling = doc;
        for (MeasuredPoint& p : doc.Data)
            p.Potential = -p.Potential;
        const auto lines = MarkLines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_GT(lines[1].to.y, lines[1].from.y);
        EXPECT_GT(lines[0].to.y, lines[0].from.y);
        doc = falling;
    }
    const Analysis a = AnalyzeMeasurement(doc.Current, doc.Data);
    ASSERT_TRUE(a.transitions[0].found);
    ASSERT_EQ(a.drops.size(), 1u);
    const auto lines = MarkLines();
    // Two dotted tangents, the tick, then the bar and its two caps.
    ASSERT_EQ(lines.size(), 6u);
    const TransitionTime& t = a.transitions[0];
    const int x = MapProgramX(view, doc, t.start + t.tau - 0.005);
    EXPECT_EQ(lines[0].state.pen, view.Tools.ProgramDotPen);
    EXPECT_EQ(lines[0].to, lines[1].from);
    EXPECT_EQ(lines[1].from.x, x);
    EXPECT_LT(lines[0].from.x, x); // the plateau's before, the rise's after
    EXPECT_GT(lines[1].to.x, x);
    EXPECT_LT(lines[1].to.y, lines[1].from.y); // rising, up on the screen
    EXPECT_EQ(lines[2].state.pen, view.Tools.ProgramWidePen);
    EXPECT_EQ(lines[2].from, (PixelPoint{x, lines[1].from.y - AnalysisMarkHalfLength}));
    EXPECT_EQ(lines[2].to, (PixelPoint{x, lines[1].from.y + AnalysisMarkHalfLength + 1}));
    // The jump of -20 mV at 3 s: from the potential before to the one after.
    const OhmicDrop& d = a.drops[0];
    EXPECT_NEAR(d.drop, -0.02, 1e-4);
    const int edge = MapProgramX(view, doc, 3.0);
    EXPECT_EQ(lines[3].from, (PixelPoint{edge, MapPotential(view, doc, d.potential)}));
    EXPECT_EQ(lines[3].to, (PixelPoint{edge, MapPotential(view, doc, d.potential + d.drop)}));
    EXPECT_EQ(lines[4].from.y, lines[3].from.y);
    EXPECT_EQ(lines[5].from.y, lines[3].to.y);
    for (const RecordedCall& c : lines)
        EXPECT_TRUE(c.state.clipped);
}

} // namespace
} // namespace orvanex
