// The marks of the graph where a step ended on its potential (UNTIL): drawn
// from the points, also those of a data file read back, and nothing at all
// where no step ended so.

#include "display/graph_view.h"
#include "files/data_file.h"
#include "model/current_program.h"
#include "tests/support/recording_surface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace orvanex {
namespace {

struct Segment {
    PixelPoint from, to;
    bool operator==(const Segment&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "(" << s.from.x << "," << s.from.y << ")-(" << s.to.x << "," << s.to.y << ")";
}

std::vector<Segment> Diamond(int x, int y) {
    const int r = StepEndMarkRadius;
    return {{{x, y - r}, {x + r, y}},
            {{x + r, y}, {x, y + r}},
            {{x, y + r}, {x - r, y}},
            {{x - r, y}, {x, y - r}}};
}

class StepMarks : public ::testing::Test {
protected:
    StepMarks() {
        ResetToDefaults(doc);
        // 10 points a step at 0.1 s; limits in mV, the default axis.
        doc.Current.ProgramText.Set("LEVEL(100,1); UNTIL(>200); LEVEL(-100,1); UNTIL(<-100);");
        doc.Current.Period = RoundToReal6(0.1);
        ParseAxes(doc);
        CompileProgram(doc);
        // A frame 730 x 400 pixels: L 70, T 70, R 800, B 470; 16 s, -500..500 mV.
        LayoutPlotRect(view, 860, 495);
        CreateGraphTools(view, doc.Config.Graph);
        // Step 1 ends at its fourth point (230 mV), step 2 at its third (-150 mV).
        const double potentials[] = {0.05, 0.1, 0.15, 0.23, 0.1, 0.0, -0.15};
        for (int k = 0; k < 7; ++k)
            doc.Data.push_back({RoundToReal6(0.1 * k), k < 4 ? 100e-9 : -100e-9, potentials[k]});
    }

    const std::vector<RecordedCall>& Paint() {
        surface.ClearCalls();
        PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
        return surface.Calls();
    }

    // The calls after the data line's last segment, the batch's end left out.
    std::vector<RecordedCall> AfterDataLine() {
        const std::vector<RecordedCall>& calls = Paint();
        std::size_t last = 0;
        for (std::size_t k = 0; k < calls.size(); ++k)
            if (calls[k].op == SurfaceOp::LineTo && calls[k].state.pen == view.Tools.DataPen)
                last = k + 1;
        std::vector<RecordedCall> after;
        for (std::size_t k = last; k < calls.size(); ++k)
            if (calls[k].op != SurfaceOp::EndBatch) after.push_back(calls[k]);
        return after;
    }

    std::vector<Segment> MarkSegments() {
        std::vector<Segment> out;
        for (const RecordedCall& c : AfterDataLine())
            if (c.op == SurfaceOp::LineTo) {
                EXPECT_EQ(c.state.pen, view.Tools.ProgramPen);
                EXPECT_TRUE(c.state.clipped);
                out.push_back({c.from, c.to});
            }
        return out;
    }

    Document doc;
    GraphViewState view;
    RecordingSurface surface;
};

TEST_F(StepMarks, MarkEachEndAtItsTimeAndPotentialAndLeaveTheDataPenAsItWas) {
    // 0.3 s: x 70 + 13.69; 230 mV: y 470 - 292; 0.6 s: x 70 + 27.38; -150 mV: y 470 - 140.
    std::vector<Segment> expected = Diamond(84, 178);
    for (const Segment& s : Diamond(97, 330))
        expected.push_back(s);
    EXPECT_EQ(MarkSegments(), expected);
    // The line goes on from its last point with its pen, as a run extends it.
    const std::vector<RecordedCall> after = AfterDataLine();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[after.size() - 2].op, SurfaceOp::SelectPen);
    EXPECT_EQ(after.back().op, SurfaceOp::MoveTo);
    EXPECT_EQ(after.back().to, view.LastPlotted);
    EXPECT_EQ(surface.State().pen, view.Tools.DataPen);
    EXPECT_EQ(surface.Position(), view.LastPlotted);
}

TEST_F(StepMarks, NothingIsDrawnWhereNoStepEndedOnItsPotential) {
    const char* programs[] = {
        "LEVEL(100,1); LEVEL(-100,1);",              // no forms
        "LEVEL(100,1); UNTIL(>400); LEVEL(-100,1);", // a limit never met
        "level(100,1); until(200); LEVEL(-100,1);",  // skipped: no sign
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        doc.Current.ProgramText.Set(program);
        EXPECT_TRUE(AfterDataLine().empty());
    }
    // Potential vs current: the ends are no marks there.
    doc.DisplayMode = DisplayPotentialCurrent;
    EXPECT_TRUE(AfterDataLine().empty());
}

TEST_F(StepMarks, LowerCaseFormsMarkAsWell) {
    doc.Current.ProgramText.Set("level(100,1); until(>200); level(-100,1); until(<-100);");
    EXPECT_EQ(MarkSegments().size(), 8u);
}

// As a run plots point by point, the same marks, each once its point is in.
TEST_F(StepMarks, ARunPlottingLiveMarksTheSameEnds) {
    const std::vector<Segment> painted = MarkSegments();
    StepEndMarks marks;
    marks.Begin(doc);
    surface.ClearCalls();
    surface.SelectPen(view.Tools.DataPen);
    view.FirstPointPending = true;
    std::vector<std::size_t> marksAfter;
    for (const MeasuredPoint& p : doc.Data) {
        PlotPoint(view, doc, surface, p.Time, p.Current, p.Potential);
        marks.Take(view, doc, surface, p.Time, p.Potential);
        std::size_t count = 0;
        for (const RecordedCall& c : surface.Calls())
            count += c.op == SurfaceOp::LineTo && c.state.pen == view.Tools.ProgramPen;
        marksAfter.push_back(count / 4);
        EXPECT_EQ(surface.State().pen, view.Tools.DataPen);
        EXPECT_EQ(surface.Position(), view.LastPlotted);
    }
    EXPECT_EQ(marksAfter, (std::vector<std::size_t>{0, 0, 0, 1, 1, 1, 2}));
    std::vector<Segment> live;
    for (const RecordedCall& c : surface.Calls())
        if (c.op == SurfaceOp::LineTo && c.state.pen == view.Tools.ProgramPen)
            live.push_back({c.from, c.to});
    EXPECT_EQ(live, painted);

    // A program without the forms follows nothing and draws nothing more.
    doc.Current.ProgramText.Set("LEVEL(100,1); LEVEL(-100,1);");
    marks.Begin(doc);
    surface.ClearCalls();
    for (const MeasuredPoint& p : doc.Data)
        marks.Take(view, doc, surface, p.Time, p.Potential);
    EXPECT_TRUE(surface.Calls().empty());
}

// What a run stored is what the window reads back: the same marks.
TEST_F(StepMarks, ADataFileReadBackShowsTheSameMarks) {
    const std::vector<Segment> measured = MarkSegments();
    ASSERT_EQ(measured.size(), 8u);
    const std::string path =
        ::testing::TempDir() + "/step-marks-" + std::to_string(::getpid()) + ".orx";
    ASSERT_TRUE(WriteDataFile(path, doc.Current, doc.Data).ok());
    DataFileContents read;
    ASSERT_TRUE(ReadDataFile(path, read).ok());
    std::filesystem::remove(path);
    doc.Current = read.Record;
    doc.Data = read.Data;
    ParseAxes(doc);
    EXPECT_EQ(MarkSegments(), measured);
}

// The x of each corner the program line goes to, up to the data line.
std::vector<int> ProgramLine(const GraphViewState& view, const std::vector<RecordedCall>& calls) {
    std::vector<int> xs;
    for (const RecordedCall& c : calls) {
        if (c.op != SurfaceOp::LineTo) continue;
        if (c.state.pen == view.Tools.DataPen) break;
        // The zero-current line across the frame is not the program's.
        if (c.from.x == view.PlotRect.Left && c.to.x == view.PlotRect.Right) continue;
        if (c.state.pen == view.Tools.ProgramPen || c.state.pen == view.Tools.ProgramWidePen ||
            c.state.pen == view.Tools.ProgramDotPen2)
            xs.push_back(c.to.x);
    }
    return xs;
}

TEST_F(StepMarks, TheProgramLineFollowsTheStepsAsTheyRanAndEveryPassBefore) {
    const std::vector<RecordedCall> measured = Paint(); // the scales, too
    auto x = [this](double t) { return MapProgramX(view, doc, t); };
    // Measured: step 1 ended at 0.3 s (its slot to 0.4 s), step 2 at 0.6 s.
    EXPECT_THAT(ProgramLine(view, measured), ::testing::ElementsAre(x(0.4), x(0.4), x(0.7)));
    // Before the run, or without points: every step in full.
    surface.ClearCalls();
    DrawGraphBase(view, doc, surface, WindowGraphFrame(view.PlotRect));
    EXPECT_THAT(ProgramLine(view, surface.Calls()), ::testing::ElementsAre(x(1), x(1), x(2)));

    // The compiled nodes hold one pass of a cycle; the line shows each.
    doc.Current.ProgramText.Set("CYCLE(2); LEVEL(100,1); OPEN(0.5); NEXT;");
    CompileProgram(doc);
    doc.Data.clear();
    EXPECT_THAT(ProgramLine(view, Paint()),
                ::testing::ElementsAre(x(1), x(1), x(1.5), x(1.5), x(2.5), x(2.5), x(3)));
    // A program without the forms draws its nodes as it always did.
    doc.Current.ProgramText.Set("LEVEL(100,1); OPEN(0.5);");
    CompileProgram(doc);
    EXPECT_THAT(ProgramLine(view, Paint()), ::testing::ElementsAre(x(1), x(1), x(1.5)));
}

} // namespace
} // namespace orvanex
