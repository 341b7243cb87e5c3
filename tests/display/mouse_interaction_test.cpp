// The graph's gestures on the recording surface: the read-out and its
// crosses, the slope fit, the zoom band and its texts, the double clicks by
// region and the cursor keys.

#include "display/mouse_interaction.h"
#include "model/current_program.h"
#include "platform/status_fields.h"
#include "tests/support/recording_surface.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <map>

namespace orvanex {
namespace {

// Keeps what each acquired window surface received, once it is released.
class LoggedSurface : public RecordingSurface {
public:
    // The log is taken by reference and has to outlive the surface, which writes to it while it is
    // being destroyed.
    explicit LoggedSurface(std::vector<std::vector<RecordedCall>>& log) : log_(log) {}
    // One acquired surface gives one entry, in the order of release. drawings.back() is thus what
    // the last released surface received, and a surface still held has no entry yet.
    ~LoggedSurface() override { log_.push_back(Calls()); }

private:
    std::vector<std::vector<RecordedCall>>& log_;
};

// A window of 800 x 600 (PlotRect 70, 70, 740, 575) with the default axes:
// 41.875 pixels per second, 505 pixels per volt.
struct Gestures : GestureHost {
    // The gestures work on these three objects by reference, so they are declared first. A test
    // may change doc or view directly and the next mouse or key event sees the change.
    Document doc;
    GraphViewState view;
    ZoomState zoom;
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    GraphGestures gestures{doc, view, zoom, *this};
    std::vector<std::vector<RecordedCall>> drawings;
    std::map<int, std::string> fields;
    int repaints = 0;

    // The order matters: the defaults supply the axis texts, parsing turns them into the ranges
    // that pixels are mapped with, and the plot rectangle must be laid out before the first paint
    // uses it.
    Gestures() {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
        LayoutPlotRect(view, 800, 600);
        Paint();
    }

    // 0.100, 0.110, 0.120 V at 1, 2, 3 s.
    void GiveRamp() {
        doc.Data = {{1, 0, 0.100}, {2, 0, 0.110}, {3, 0, 0.120}};
        Paint();
    }
    // The window's full redraw: it empties the read-out fields.
    void Paint() {
        RecordingSurface s;
        PaintGraph(view, doc, s, WindowGraphFrame(view.PlotRect));
        for (int id = ids::FieldTime; id <= ids::FieldLastReadout; ++id)
            fields[id] = "";
        drawings.clear();
    }
    PixelPoint PixelOf(int index) const {
        const MeasuredPoint& p = doc.Data[std::size_t(index)];
        return {MapX(view, doc, p.Time, p.Current), MapPotential(view, doc, p.Potential)};
    }
    // The calls of the last drawing; none (and a failure) when nothing was
    // drawn, so that a failing case is told instead of crashing the test.
    std::vector<RecordedCall> LastDrawing() const {
        if (!drawings.empty()) return drawings.back();
        ADD_FAILURE() << "nothing was drawn";
        return {};
    }
    void Click(PixelPoint at, bool control = false) {
        gestures.OnMouse({MouseEvent::LeftDown, at.x, at.y, true, false, control});
    }
    void DoubleClick(int x, int y) { gestures.OnMouse({MouseEvent::LeftDoubleClick, x, y}); }
    void Drag(PixelPoint from, PixelPoint to) {
        gestures.OnMouse({MouseEvent::RightDown, from.x, from.y, false, true});
        gestures.OnMouse({MouseEvent::Move, to.x, to.y, false, true});
        gestures.OnMouse({MouseEvent::RightUp, to.x, to.y});
    }
    std::vector<std::string> Texts() const {
        const MethodRecord& r = doc.Current;
        return {r.TimeMinText.str(),      r.TimeMaxText.str(),    r.PotentialMinText.str(),
                r.PotentialMaxText.str(), r.CurrentMinText.str(), r.CurrentMaxText.str()};
    }

    // The caller owns the surface, and its entry reaches drawings when the caller lets it go.
    std::unique_ptr<Surface> AcquireWindowSurface() override {
        return std::make_unique<LoggedSurface>(drawings);
    }
    void SetStatusText(int fieldId, const std::string& text) override { fields[fieldId] = text; }
    DialogHost& Dialogs() override { return ui; }
    // Redraws before returning, as the name promises, so after a gesture that repaints the fields
    // are empty and the log holds nothing from before.
    void RepaintNow() override {
        ++repaints;
        Paint();
    }
};

// The strokes of the crosses an inverted drawing made, as (from, to) pairs.
std::vector<std::pair<PixelPoint, PixelPoint>> Strokes(const std::vector<RecordedCall>& calls) {
    // Besides collecting, this checks that the lines were drawn inverted and clipped to the plot
    // rectangle, so a test comparing strokes checks that too. The checks are not fatal, and a
    // failing stroke is still part of the result.
    std::vector<std::pair<PixelPoint, PixelPoint>> out;
    for (const RecordedCall& c : calls) {
        if (c.op != SurfaceOp::LineTo) continue;
        EXPECT_EQ(c.state.drawMode, DrawMode::Invert);
        EXPECT_TRUE(c.state.clipped);
        EXPECT_EQ(c.state.clip, (PixelRect{70, 70, 740, 575}));
        out.emplace_back(c.from, c.to);
    }
    return out;
}

// The horizontal stroke comes first, left to right, then the vertical one from the bottom up.
// Direction and order count because the results are compared as sequences. For (154, 267) it gives
// (144, 267) to (164, 267) and (154, 277) to (154, 257).
std::vector<std::pair<PixelPoint, PixelPoint>> CrossAt(PixelPoint c) {
    return {{{c.x - 10, c.y}, {c.x + 10, c.y}}, {{c.x, c.y + 10}, {c.x, c.y - 10}}};
}

// Used to write down an expected sequence: the crosses taken away come first, the new one last.
template <typename T> std::vector<T> Join(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FindNearestPoint, NarrowsByTimeOrCurrentThenTakesTheNearestPotential) {
    Gestures g;
    // Three points within one period of 2 s, one of them twice as near.
    g.doc.Data = {{1.0, 0, 0.0}, {1.998, 0, 0.2}, {2.0, 0, 0.1}, {2.005, 0, 0.1}, {5, 0, 0.1}};
    g.Paint();
    // 84 / 41.875 is 2.006 s, so the point at 2.005 s is nearest in time. The potential decides
    // among the candidates, though: the points 2 and 3 are both 9.9 mV away, and the lower index
    // wins.
    const int x2s = 70 + 84;                                           // 2.006 s
    const int y110 = 575 - 308;                                        // 0.110 V
    EXPECT_EQ(FindNearestPoint(g.doc, g.view.PlotRect, x2s, y110), 2); // first of two equals
    // Left of all data: no candidate, the last point.
    EXPECT_EQ(FindNearestPoint(g.doc, g.view.PlotRect, 71, y110), 4);

    // Display 405: within 1 % of the current axis's 500 nA of the mouse.
    g.doc.DisplayMode = DisplayPotentialCurrent;
    // The mouse is at 100 nA and about -1 mV, and 1 % of 500 nA allows 5 nA either side. The
    // points at 108 and 300 nA drop out, and of the other two the one at 0 V is far nearer than
    // the one at 0.3 V.
    g.doc.Data = {{0, 100e-9, 0.3}, {1, 103e-9, 0.0}, {2, 108e-9, 0.0}, {3, 300e-9, 0.0}};
    g.Paint();
    const int x100nA = 70 + 402; // 100.0 nA
    EXPECT_EQ(FindNearestPoint(g.doc, g.view.PlotRect, x100nA, 575 - 252), 1);
}

TEST(ReadOut, LeftClickMarksTheNearestPointAndShowsItsValues) {
    Gestures g;
    g.GiveRamp();
    // The click hits the pixel of the point at 2 s: 70 + 83.75 gives 154, and 575 - 308.05 gives
    // 267.
    g.Click({154, 267});
    ASSERT_EQ(g.drawings.size(), 1u);
    EXPECT_EQ(Strokes(g.drawings[0]), CrossAt({154, 267}));
    EXPECT_EQ(g.view.FirstCross, (PixelPoint{154, 267}));
    EXPECT_EQ(g.fields[ids::FieldTime], "2.00 s");
    EXPECT_EQ(g.fields[ids::FieldCurrent], "0.0 nA");
    EXPECT_EQ(g.fields[ids::FieldPotential], "110.0 mV");
    // The index shown counts from zero.
    EXPECT_EQ(g.fields[ids::FieldIndex], "1");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
    EXPECT_TRUE(g.view.FirstCrossShown);

    // The next click takes the old cross away before it draws the new one.
    g.Click(g.PixelOf(2));
    // Removal and new cross share one surface. Removing means drawing the same strokes inverted
    // once more, which brings the old pixels back.
    EXPECT_EQ(Strokes(g.drawings[1]), Join(CrossAt({154, 267}), CrossAt(g.PixelOf(2))));
    EXPECT_EQ(g.fields[ids::FieldIndex], "2");
}

TEST(ReadOut, ClicksThatChangeNothing) {
    Gestures g;
    // No points, also with Ctrl.
    g.Click({300, 300});
    g.Click({300, 300}, true);
    EXPECT_TRUE(g.drawings.empty());
    EXPECT_FALSE(g.view.FirstCrossShown);
    // On the frame's edge lines or outside.
    g.GiveRamp();
    // The search for the nearest point falls back to the last one when it has no candidate, so it
    // would find a point for these clicks too. It is the test against the frame that must stop
    // them, and its edge lines count as outside.
    for (PixelPoint p : {PixelPoint{70, 300}, PixelPoint{740, 300}, PixelPoint{300, 70},
                         PixelPoint{300, 575}, PixelPoint{20, 20}})
        g.Click(p);
    EXPECT_TRUE(g.drawings.empty());
    EXPECT_EQ(g.fields[ids::FieldTime], "");
}

TEST(ReadOut, EveryFullRedrawForgetsTheCrosses) {
    Gestures g;
    g.GiveRamp();
    g.Click(g.PixelOf(0));
    g.Click(g.PixelOf(2), true);
    g.Paint();
    EXPECT_FALSE(g.view.FirstCrossShown);
    EXPECT_FALSE(g.view.SecondCrossShown);
    // Nothing is removed that the redraw has painted over.
    g.Click(g.PixelOf(1));
    EXPECT_EQ(Strokes(g.LastDrawing()), CrossAt(g.PixelOf(1)));
    // Ctrl after the redraw and before a first read-out: a plain read-out.
    g.Paint();
    g.Click(g.PixelOf(2), true);
    EXPECT_EQ(Strokes(g.LastDrawing()), CrossAt(g.PixelOf(2)));
    EXPECT_FALSE(g.view.SecondCrossShown);
}

TEST(SlopeFit, CtrlClickFitsTheLineBetweenTheCrosses) {
    Gestures g;
    g.GiveRamp();
    g.Click(g.PixelOf(0));
    g.Click(g.PixelOf(2), true);
    EXPECT_EQ(Strokes(g.LastDrawing()), CrossAt(g.PixelOf(2)));
    EXPECT_EQ(g.fields[ids::FieldTime], "1.00 s"); // the first point's
    EXPECT_EQ(g.fields[ids::FieldCurrent], "3.00 s");
    EXPECT_EQ(g.fields[ids::FieldPotential], "120.0 mV");
    EXPECT_EQ(g.fields[ids::FieldIndex], "2");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "10.00 mV/s   110.0 mV   2.00 s");

    // Again with Ctrl: the second cross moves, the first stays.
    g.Click(g.PixelOf(1), true);
    EXPECT_EQ(Strokes(g.LastDrawing()), Join(CrossAt(g.PixelOf(2)), CrossAt(g.PixelOf(1))));
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "10.00 mV/s   105.0 mV   1.50 s");
    // A plain click starts over and takes both crosses away.
    g.Click(g.PixelOf(2));
    EXPECT_EQ(Strokes(g.LastDrawing()),
              Join(Join(CrossAt(g.PixelOf(0)), CrossAt(g.PixelOf(1))), CrossAt(g.PixelOf(2))));
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
}

TEST(SlopeFit, TwoCrossesOnOnePointInvertTheSamePixels) {
    Gestures g;
    g.GiveRamp();
    g.Click(g.PixelOf(1));
    g.Click(g.PixelOf(0), true);
    const std::string slope = g.fields[ids::FieldLastReadout];
    g.Click(g.PixelOf(1)); // first cross on 1 again
    g.fields[ids::FieldLastReadout] = slope;
    g.Click(g.PixelOf(1), true);
    // The second cross repeats the first's strokes, so neither shows.
    EXPECT_EQ(Strokes(g.LastDrawing()), CrossAt(g.PixelOf(1)));
    EXPECT_EQ(g.view.FirstCross, g.view.SecondCross);
    EXPECT_EQ(g.fields[ids::FieldCurrent], "2.00 s");
    EXPECT_EQ(g.fields[ids::FieldIndex], "1");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], slope); // unchanged: no fit
}

TEST(SlopeFit, InDisplay405CtrlClickIsAPlainClick) {
    Gestures g;
    g.doc.DisplayMode = DisplayPotentialCurrent;
    g.doc.Data = {{1, -100e-9, 0.1}, {2, 0, 0.11}, {3, 100e-9, 0.12}};
    g.Paint();
    g.Click(g.PixelOf(0));
    g.Click(g.PixelOf(2), true);
    EXPECT_EQ(Strokes(g.LastDrawing()), Join(CrossAt(g.PixelOf(0)), CrossAt(g.PixelOf(2))));
    EXPECT_FALSE(g.view.SecondCrossShown);
    EXPECT_EQ(g.fields[ids::FieldCurrent], "100.0 nA");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
}

TEST(SlopeFit, PointsAtOneTimeGiveNoSlope) {
    // Exact zero pivot, and times whose sums round to a pivot near zero.
    for (double t : {0.0, 0.3, 7.1}) {
        SCOPED_TRACE(t);
        // With equal times the line is vertical and has no slope. The fit has to report this as
        // unsolved instead of dividing by a pivot that is zero or merely rounding noise.
        const Points points = {{t, 0, 0.1}, {t, 0, 0.2}, {t, 0, 0.4}};
        const LineFit fit = FitLine(points, 2, 0);
        EXPECT_FALSE(fit.solved);
    }
    // Through the gesture: the old slope text goes.
    Gestures g;
    g.doc.Data = {{1, 0, 0.1}, {2, 0, 0.2}, {2, 0, 0.3}, {4, 0, 0.3}};
    g.Paint();
    g.Click(g.PixelOf(0));
    // Fits the whole range first, so that there is a text to lose.
    g.Click(g.PixelOf(3), true);
    EXPECT_NE(g.fields[ids::FieldLastReadout], "");
    // The points 1 and 2 are both at 2 s. An unsolved fit empties the field, unlike the Ctrl click
    // on the first cross's own point, which leaves it as it was.
    g.gestures.FitSlope(1, 2);
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
}

TEST(SlopeFit, EitherOrderAndNegativeSlopes) {
    const Points falling = {{0, 0, 0.5}, {1, 0, 0.3}, {2, 0, 0.1}};
    const LineFit a = FitLine(falling, 0, 2), b = FitLine(falling, 2, 0);
    ASSERT_TRUE(a.solved);
    EXPECT_NEAR(a.slope, -0.2, 1e-12);
    EXPECT_EQ(a.slope, b.slope);
    EXPECT_EQ(SlopeText(a), "-200.00 mV/s   300.0 mV   1.00 s");

    // Late in a long run the times are large beside their spread; the
    // slope keeps its digits there.
    for (double start : {1e5, 1e7}) {
        SCOPED_TRACE(start);
        Points late;
        for (int k = 0; k < 5; ++k)
            late.push_back({start + 0.01 * k, 0, 0.1 + 0.001 * k});
        const LineFit fit = FitLine(late, 0, 4);
        ASSERT_TRUE(fit.solved);
        EXPECT_NEAR(fit.slope, 0.1, 1e-6);
    }
}

TEST(Zoom, ARightDragRewritesBothAxesAtTheirDecimals) {
    Gestures g;
    g.GiveRamp();
    const auto before = g.Texts();
    // 134 and 536 pixels from the left are 3.2 and 12.8 s. 404 and 101 pixels above the bottom are
    // 0.8 and 0.2 V over -500 mV, which makes 300 and -300 mV.
    g.Drag({204, 171}, {606, 474});
    EXPECT_EQ(g.Texts(), (std::vector<std::string>{"3.20", "12.80 s", "-300.0", "300.0 mV", "-500",
                                                   "500 nA"}));
    EXPECT_DOUBLE_EQ(g.doc.TimeAxis.Min, 3.2);
    EXPECT_DOUBLE_EQ(g.doc.TimeAxis.Max, 12.8);
    EXPECT_DOUBLE_EQ(g.doc.PotentialAxis.Max, 0.3);
    EXPECT_EQ(g.repaints, 1);
    EXPECT_FALSE(g.gestures.State().ZoomDragging);
    ASSERT_TRUE(g.zoom.ZoomActive);
    // The texts from before the zoom are kept: index 0 for the axis across, index 1 for the
    // potential.
    EXPECT_EQ(g.zoom.ZoomSavedTexts[0], (AxisTexts{before[0], before[1]}));
    EXPECT_EQ(g.zoom.ZoomSavedTexts[1], (AxisTexts{before[2], before[3]}));

    // Display 405 zooms the current axis and leaves the time axis alone.
    Gestures c;
    c.doc.DisplayMode = DisplayPotentialCurrent;
    c.Paint();
    // The same pixels on the axis from -500 to 500 nA: 134 / 670 is a fifth of the range, hence
    // -300 nA, and 536 / 670 is four fifths, hence 300 nA.
    c.Drag({204, 171}, {606, 474});
    EXPECT_EQ(c.Texts(),
              (std::vector<std::string>{"0", "16 s", "-300.0", "300.0 mV", "-300.0", "300.0 nA"}));
}

TEST(Zoom, ADragFromLowerRightToUpperLeftReversesBothAxes) {
    Gestures g;
    // The press gives the time minimum and the potential maximum, the release the other two.
    // Pressed at 12.8 s and -300 mV, the drag therefore leaves both axes running backwards.
    g.Drag({606, 474}, {204, 171});
    EXPECT_EQ(g.Texts(), (std::vector<std::string>{"12.80", "3.20 s", "300.0", "-300.0 mV", "-500",
                                                   "500 nA"}));
    EXPECT_GT(g.doc.TimeAxis.Min, g.doc.TimeAxis.Max);
    EXPECT_GT(g.doc.PotentialAxis.Min, g.doc.PotentialAxis.Max);
}

TEST(Zoom, TwoZoomsThenADoubleClickInsideRestoresTheFirstLimits) {
    Gestures g;
    const auto before = g.Texts();
    const Document original = g.doc;
    g.Drag({204, 171}, {606, 474});
    // The second zoom must not overwrite the saved texts, or the double click would bring back the
    // first zoom and not the limits before it.
    g.Drag({100, 100}, {700, 500});
    EXPECT_NE(g.Texts(), before);
    g.DoubleClick(400, 300);
    EXPECT_EQ(g.Texts(), before);
    EXPECT_EQ(g.doc.TimeAxis, original.TimeAxis);
    EXPECT_EQ(g.doc.PotentialAxis, original.PotentialAxis);
    EXPECT_FALSE(g.zoom.ZoomActive);
    EXPECT_EQ(g.doc.Methods.Methods[0].TimeMaxText.str(), "16 s"); // stored
    EXPECT_TRUE(g.ui.DialogsRun().empty());
}

TEST(Zoom, TheBandIsInvertedAndTakenAwayByInvertingItAgain) {
    Gestures g;
    g.gestures.OnMouse({MouseEvent::RightDown, 200, 200, false, true});
    g.gestures.OnMouse({MouseEvent::Move, 300, 250, false, true});
    g.gestures.OnMouse({MouseEvent::Move, 900, 20, false, true}); // clamped into the frame
    // Collected before the release, because the repaint it causes empties the log. The press
    // inverts an empty band at the anchor, and each of the two moves inverts the old band again
    // before the new one.
    std::vector<PixelRect> inverted;
    for (const auto& d : g.drawings)
        for (const RecordedCall& c : d)
            if (c.op == SurfaceOp::InvertRect) inverted.push_back(c.rect);
    EXPECT_EQ(inverted, (std::vector<PixelRect>{{200, 200, 200, 200},
                                                {200, 200, 200, 200},
                                                {200, 200, 300, 250},
                                                {200, 200, 300, 250},
                                                {200, 70, 740, 200}}));
    // Released where the band ended; the repaint takes the band away.
    g.gestures.OnMouse({MouseEvent::RightUp, 900, 20});
    EXPECT_EQ(g.repaints, 1);
    // The end is clamped to the right edge, x 740, which is the axis's full 16 s.
    EXPECT_EQ(g.Texts()[1], "16.00 s");
    EXPECT_FALSE(g.view.ZoomBandShown);
}

TEST(Zoom, ADragWithoutAreaChangesNothingAndSavesNothing) {
    // No movement at all, a band without width, and one without height.
    for (PixelPoint end : {PixelPoint{300, 300}, PixelPoint{300, 400}, PixelPoint{500, 300}}) {
        Gestures g;
        const auto before = g.Texts();
        g.Drag({300, 300}, end);
        EXPECT_EQ(g.Texts(), before);
        EXPECT_FALSE(g.zoom.ZoomActive);
        EXPECT_EQ(g.repaints, 0);
        EXPECT_FALSE(g.view.ZoomBandShown);
        // Every band drawn was drawn again.
        std::map<std::tuple<int, int, int, int>, int> count;
        for (const auto& d : g.drawings)
            for (const RecordedCall& c : d)
                if (c.op == SurfaceOp::InvertRect)
                    ++count[{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}];
        // Nothing repaints here, so an odd count would leave a band standing on the screen.
        for (const auto& [rect, n] : count)
            EXPECT_EQ(n % 2, 0);
    }
}

TEST(Zoom, APressBesideTheFrameAnchorsTheBandOnItsEdge) {
    // Right of and below the frame the anchor is pulled in as on the other
    // sides, so the zoom never reaches beyond the axes shown.
    Gestures g;
    g.Drag({780, 590}, {606, 474});
    // The rectangle keeps the anchor first and the end second without sorting them, so left may be
    // greater than right. That order carries the direction of the zoom.
    EXPECT_EQ(g.gestures.State().ZoomRect, (PixelRect{740, 575, 606, 474}));
    EXPECT_EQ(g.Texts()[0], "16.00");
    EXPECT_EQ(g.Texts()[3], "-500.0 mV");
}

TEST(Zoom, TooNarrowForTheDecimalsWritesMoreOfThem) {
    Gestures g;
    g.doc.Current.TimeMinText.Set("3.2");
    g.doc.Current.TimeMaxText.Set("3.21 s");
    ParseAxes(g.doc);
    g.Paint();
    ASSERT_EQ(g.doc.TimeAxis.Decimals, 3);
    // The 670 pixels span 0.01 s. The limits are 3.202 and 3.202015 s, which read the same with
    // three and with four decimals; the fifth tells them apart. The axis takes its value from the
    // text, so its maximum is 3.20201 and the rest is dropped.
    g.Drag({204, 171}, {205, 474}); // one pixel: 15 us
    EXPECT_EQ(g.Texts()[0], "3.20200");
    EXPECT_EQ(g.Texts()[1], "3.20201 s");
    EXPECT_DOUBLE_EQ(g.doc.TimeAxis.Min, 3.202);
    EXPECT_DOUBLE_EQ(g.doc.TimeAxis.Max, 3.20201);
}

TEST(Zoom, ALimitNoAxisTextCanHoldRefusesTheZoomSilently) {
    Gestures g;
    g.doc.Current.TimeMaxText.Set("1e19 s");
    ParseAxes(g.doc);
    g.Paint();
    const auto before = g.Texts();
    const AxisRange axis = g.doc.TimeAxis;
    // The limits would be 2e18 and 8e18 s. The zoom is refused as a whole: the potential axis,
    // which could be written, stays as it is too.
    g.Drag({204, 171}, {606, 474});
    EXPECT_EQ(g.Texts(), before);
    EXPECT_EQ(g.doc.TimeAxis, axis);
    EXPECT_FALSE(g.zoom.ZoomActive);
    EXPECT_EQ(g.repaints, 0);
    EXPECT_FALSE(g.view.ZoomBandShown);
    EXPECT_TRUE(g.ui.MessageBoxes().empty());
}

// The axis texts hold 20 characters: a zoom whose limits need exactly 20 is
// written, one that would need 21 leaves the axis as it was.
TEST(Zoom, ItsTextsTakeTwentyCharactersAndNotOneMore) {
    struct Row {
        const char* min;
        const char* max;
        double to; // from 0.5 of the span
        bool written;
        const char* minText;
        const char* maxText;
    };
    for (const Row& row : {
             Row{"0", "1 s", 0.5000000000000001, true, "0.5000000000000000",
                 "0.5000000000000001 s"},
             Row{"-1", "0 s", 0.500000000000001, true, "-0.500000000000000",
                 "-0.499999999999999 s"},
             // "-0.4999999999999999 s"
             Row{"-1", "0 s", 0.5000000000000001, false, "", ""},
         }) {
        SCOPED_TRACE(std::string(row.min) + " .. " + row.max);
        AxisRange axis;
        ASSERT_TRUE(ParseAxis(UnitFamily::Time, row.min, row.max, axis));
        AxisTexts out;
        ASSERT_EQ(ZoomAxisTexts(UnitFamily::Time, axis, 0.5, row.to, out), row.written);
        if (!row.written) continue;
        EXPECT_EQ(out.Min, row.minText);
        EXPECT_EQ(out.Max, row.maxText);
        EXPECT_EQ(out.Max.size(), 20u);
        AxisRange zoomed;
        EXPECT_TRUE(ParseAxis(UnitFamily::Time, out.Min, out.Max, zoomed));
    }
}

TEST(Zoom, ALostReleaseEndsTheDragAtTheNextMove) {
    Gestures g;
    g.gestures.OnMouse({MouseEvent::RightDown, 200, 200, false, true});
    g.gestures.OnMouse({MouseEvent::Move, 300, 300, false, true});
    ASSERT_TRUE(g.view.ZoomBandShown);
    g.gestures.OnMouse({MouseEvent::Move, 310, 310}); // no button held
    EXPECT_FALSE(g.gestures.State().ZoomDragging);
    EXPECT_FALSE(g.view.ZoomBandShown);
    const auto inverts = [](const std::vector<RecordedCall>& calls) {
        std::vector<PixelRect> out;
        for (const RecordedCall& c : calls)
            if (c.op == SurfaceOp::InvertRect) out.push_back(c.rect);
        return out;
    };
    EXPECT_EQ(inverts(g.LastDrawing()), (std::vector<PixelRect>{{200, 200, 300, 300}}));
    g.gestures.OnMouse({MouseEvent::RightUp, 310, 310});
    EXPECT_FALSE(g.zoom.ZoomActive);
    EXPECT_EQ(g.repaints, 0);
}

// One double click: the label for the failure trace, the position, the display mode, the dialogs
// expected in their order, and whether the saved limits come back.
struct DoubleClickCase {
    const char* where;
    int x, y;
    std::int16_t mode;
    std::vector<std::string> dialogs;
    bool restores;
};

TEST(DoubleClick, ByRegionInOrderThenStoreAndRepaint) {
    const std::int16_t vt = DisplayPotentialTime, vc = DisplayPotentialCurrent;
    // The regions are tested one after another, not as alternatives. At (740, 575) the point
    // counts as under, right and inside, so two dialogs run and the zoom is undone. The left edge
    // at x 70 is inside but not left of the frame, hence no dialog.
    const std::vector<DoubleClickCase> cases = {
        {"left of the frame", 30, 300, vt, {"POTENTIAL_AXIS"}, false},
        {"left, above the frame", 30, 60, vt, {}, false},
        {"under", 300, 590, vt, {"TIME_AXIS"}, false},
        {"under, display 405", 300, 590, vc, {"CURRENT_AXIS"}, false},
        {"right", 770, 300, vt, {"CURRENT_AXIS"}, false},
        {"right, display 405", 770, 300, vc, {}, false},
        {"inside", 300, 300, vt, {}, true},
        {"bottom edge", 300, 575, vt, {"TIME_AXIS"}, true},
        {"left edge", 70, 300, vt, {}, true},
        {"lower right corner", 740, 575, vt, {"TIME_AXIS", "CURRENT_AXIS"}, true},
        {"above", 300, 40, vt, {}, false},
    };
    for (const DoubleClickCase& c : cases) {
        SCOPED_TRACE(c.where);
        Gestures g;
        g.doc.DisplayMode = c.mode;
        g.Paint();
        g.Drag({204, 171}, {606, 474});
        // Makes the stored method differ from the current one, so that the comparison below fails
        // unless the double click really stores it.
        g.doc.Methods.Methods[0] = MethodRecord{};
        g.doc.Methods.Methods[0].Period = 1;
        g.DoubleClick(c.x, c.y);
        EXPECT_EQ(g.ui.DialogsRun(), c.dialogs);
        EXPECT_EQ(g.zoom.ZoomActive, !c.restores);
        EXPECT_EQ(g.doc.Methods.Methods[0], g.doc.Current); // stored
        // One repaint comes from the drag and one from the double click, also where no region
        // answers.
        EXPECT_EQ(g.repaints, 2);
    }
}

TEST(DoubleClick, TheCurrentAxisDialogIsFollowedByCompilingTheProgram) {
    Gestures g;
    ASSERT_DOUBLE_EQ(g.doc.Program.Points[1].Value, -400e-9);
    // The script is registered before the double click that runs the dialog.
    g.ui.OnDialog("CURRENT_AXIS", [](ScriptedDialog& d) {
        d.Type(101, "-1");
        d.Type(102, "1 uA");
        d.Press(1);
    });
    g.DoubleClick(770, 300);
    EXPECT_EQ(g.doc.Current.CurrentMaxText.str(), "1 uA");
    // The value follows the axis's unit, not its limit: going from nA to uA multiplies it by 1000,
    // although the maximum merely doubles from 500 nA to 1 uA.
    EXPECT_DOUBLE_EQ(g.doc.Program.Points[1].Value, -400e-6);
    EXPECT_EQ(g.doc.Methods.Methods[0].CurrentMaxText.str(), "1 uA");
    EXPECT_TRUE(g.ui.Faults().empty());
}

TEST(CursorKeys, StepTheCrossesAsClicksWould) {
    Gestures g;
    g.doc.Data = {{1, 0, 0.100}, {2, 0, 0.110}, {3, 0, 0.120}, {4, 0, 0.150}};
    g.Paint();
    // Without a read-out the keys do nothing.
    g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_TRUE(g.drawings.empty());

    g.Click(g.PixelOf(0));
    g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_EQ(Strokes(g.LastDrawing()), Join(CrossAt(g.PixelOf(0)), CrossAt(g.PixelOf(1))));
    EXPECT_EQ(g.fields[ids::FieldIndex], "1");
    EXPECT_EQ(g.fields[ids::FieldTime], "2.00 s");

    // Ctrl: the second cross from the first onwards, and the fit.
    g.gestures.OnKey({KeyEvent::Right, true});
    g.gestures.OnKey({KeyEvent::Right, true});
    EXPECT_EQ(Strokes(g.LastDrawing()), Join(CrossAt(g.PixelOf(2)), CrossAt(g.PixelOf(3))));
    EXPECT_EQ(g.fields[ids::FieldIndex], "3");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "20.00 mV/s   126.7 mV   3.00 s");
    const std::size_t drawn = g.drawings.size();
    g.gestures.OnKey({KeyEvent::Right, true}); // at the last point
    EXPECT_EQ(g.drawings.size(), drawn);

    // A plain step starts over from the first cross, like a click.
    g.gestures.OnKey({KeyEvent::Left, false});
    EXPECT_EQ(Strokes(g.LastDrawing()),
              Join(Join(CrossAt(g.PixelOf(1)), CrossAt(g.PixelOf(3))), CrossAt(g.PixelOf(0))));
    EXPECT_FALSE(g.view.SecondCrossShown);
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
    g.gestures.OnKey({KeyEvent::Left, false}); // at the first point
    EXPECT_EQ(g.fields[ids::FieldIndex], "0");

    // Right runs onto the last point and stays there.
    for (int i = 0; i < 3; ++i)
        g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_EQ(g.fields[ids::FieldIndex], "3");
    EXPECT_EQ(g.fields[ids::FieldTime], "4.00 s");
    EXPECT_EQ(Strokes(g.LastDrawing()), Join(CrossAt(g.PixelOf(2)), CrossAt(g.PixelOf(3))));
    const std::size_t atLast = g.drawings.size();
    g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_EQ(g.drawings.size(), atLast);
    EXPECT_EQ(g.fields[ids::FieldIndex], "3");
}

// A redraw (after a resize, say) takes the crosses off the picture but not
// their points: the keys go on from them, drawing nothing twice.
TEST(CursorKeys, AfterARedrawTheyGoOnFromTheCrossesPoints) {
    Gestures g;
    g.doc.Data = {{1, 0, 0.100}, {2, 0, 0.110}, {3, 0, 0.120}, {4, 0, 0.150}};
    g.Paint();
    g.Click(g.PixelOf(1));
    g.Paint();
    g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_EQ(Strokes(g.LastDrawing()), CrossAt(g.PixelOf(2)));
    EXPECT_EQ(g.fields[ids::FieldIndex], "2");
    EXPECT_TRUE(g.view.FirstCrossShown);

    // The frame changed its size: the crosses come back where the points now are.
    g.gestures.OnKey({KeyEvent::Right, true});
    LayoutPlotRect(g.view, 600, 400);
    g.Paint();
    g.gestures.OnKey({KeyEvent::Left, true}); // the second cross onto the first
    EXPECT_EQ(g.fields[ids::FieldIndex], "2");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "");
    EXPECT_EQ(g.view.FirstCross, g.PixelOf(2));

    // The second cross is kept too: Ctrl steps it, and the fit comes back.
    g.gestures.OnKey({KeyEvent::Right, true});
    g.gestures.OnKey({KeyEvent::Right, true});
    EXPECT_EQ(g.fields[ids::FieldIndex], "3");
    g.Paint();
    g.gestures.OnKey({KeyEvent::Right, true}); // at the last point: both crosses back
    ASSERT_FALSE(g.drawings.empty());
    EXPECT_EQ(g.fields[ids::FieldIndex], "3");
    EXPECT_EQ(g.fields[ids::FieldLastReadout], "30.00 mV/s   135.0 mV   3.50 s");
    EXPECT_TRUE(g.view.FirstCrossShown);
    EXPECT_TRUE(g.view.SecondCrossShown);
    EXPECT_EQ(g.view.SecondCross, g.PixelOf(3));

    // Other data at the cross's index: nothing to go on from.
    g.doc.Data[2].Potential = 0.5;
    g.Paint();
    g.gestures.OnKey({KeyEvent::Right, false});
    EXPECT_TRUE(g.drawings.empty());
    EXPECT_EQ(g.fields[ids::FieldIndex], "");
}

TEST(CursorKeys, InDisplay405CtrlStepsTheFirstCross) {
    Gestures g;
    g.doc.DisplayMode = DisplayPotentialCurrent;
    g.doc.Data = {{1, -100e-9, 0.1}, {2, 0, 0.11}, {3, 100e-9, 0.12}};
    g.Paint();
    g.Click(g.PixelOf(0));
    // There is no slope fit in this display, so Ctrl makes no difference and the read-out itself
    // moves on to point 1.
    g.gestures.OnKey({KeyEvent::Right, true});
    EXPECT_EQ(g.fields[ids::FieldIndex], "1");
    EXPECT_FALSE(g.view.SecondCrossShown);
}

} // namespace
} // namespace orvanex
