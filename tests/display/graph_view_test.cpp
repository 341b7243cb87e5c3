// Geometry of the graph on the recording surface.

#include "display/graph_view.h"
#include "model/current_program.h"
#include "model/units.h"
#include "tests/display/sample_trace.h"
#include "tests/support/recording_surface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks where the graph drawing puts its frame, marks, labels, program line and data line, by
// painting onto a recording surface and inspecting the calls. The fixture prepares a default
// document, a plot rectangle and the drawing tools; a test changes the document or view, paints,
// and filters the calls into segments, coordinates or labels. Painting works out the scales from
// the axes, so axes are set before it. Tests of the window path use a host that counts surfaces
// handed out, surfaces released and redraw notices, and so shows their order.
class TestHost : public GraphHost {
public:
    // Hands out recording surfaces and keeps what was drawn on them.
    class KeptSurface : public RecordingSurface {
    public:
        explicit KeptSurface(TestHost& host) : host_(host) {}
        // The base part of the surface still exists while this body runs, so its calls can be
        // copied out here; afterwards the record is gone with the surface.
        ~KeptSurface() override {
            host_.released.insert(host_.released.end(), Calls().begin(), Calls().end());
            ++host_.releases;
        }

    private:
        // A reference that the destructor writes through, so the host has to outlive each surface
        // it hands out.
        TestHost& host_;
    };

    std::unique_ptr<Surface> AcquireWindowSurface() override {
        ++acquired;
        return std::make_unique<KeptSurface>(*this);
    }
    // Notes how many surfaces were already released when the notice came, which tells whether the
    // window surface went before the notice or after it.
    void GraphRedrawn() override {
        ++redrawn;
        releasesWhenRedrawn = releases;
    }

    int acquired = 0;
    int releases = 0;
    std::vector<RecordedCall> released;
    int redrawn = 0;
    // -1 means that no notice has come yet; 0 would mean that one came before a surface was
    // released.
    int releasesWhenRedrawn = -1;
};

// Equality is directional: (70,270)-(800,270) differs from the same line drawn backwards, so
// expected segments also fix the drawing direction.
struct Segment {
    PixelPoint from, to;
    bool operator==(const Segment&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "(" << s.from.x << "," << s.from.y << ")-(" << s.to.x << "," << s.to.y << ")";
}

// Compares the whole pen, that is style, width and colour. Two tools with equal pens cannot be
// told apart this way, which is why the program line test recolours its pens first. The drawing
// order is kept.
std::vector<Segment> LinesWith(const std::vector<RecordedCall>& calls, const Pen& pen) {
    std::vector<Segment> out;
    for (const auto& c : calls)
        if (c.op == SurfaceOp::LineTo && c.state.pen == pen) out.push_back({c.from, c.to});
    return out;
}

// Sorting drops the drawing order but duplicates stay, so an exact list also catches a mark drawn
// twice. A segment of zero length counts as horizontal here and as vertical in VerticalXs.
std::vector<int> HorizontalYs(const std::vector<Segment>& segments) {
    std::vector<int> ys;
    for (const auto& s : segments)
        if (s.from.y == s.to.y) ys.push_back(s.from.y);
    std::sort(ys.begin(), ys.end());
    return ys;
}

std::vector<int> VerticalXs(const std::vector<Segment>& segments) {
    std::vector<int> xs;
    for (const auto& s : segments)
        if (s.from.x == s.to.x) xs.push_back(s.from.x);
    std::sort(xs.begin(), xs.end());
    return xs;
}

class GraphTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so changes to the document, view or host do
    // not carry over. The frame's right edge is 860 - 60 = 800 and its bottom 495 - 25 = 470.
    GraphTest() {
        ResetToDefaults(doc);
        ParseAxes(doc);
        CompileProgram(doc);
        // A frame 730 x 400 pixels: L 70, T 70, R 800, B 470.
        LayoutPlotRect(view, 860, 495);
        CreateGraphTools(view, doc.Config.Graph);
    }

    // Changes the parsed range and the record's texts together, so that scale and labels agree. A
    // range that does not parse fails the test, but the assertion only leaves this helper: the
    // texts stay as they were and the calling test runs on.
    void SetAxis(UnitFamily family, const char* min, const char* max) {
        AxisRange& axis = family == UnitFamily::Time        ? doc.TimeAxis
                          : family == UnitFamily::Potential ? doc.PotentialAxis
                                                            : doc.CurrentAxis;
        ASSERT_TRUE(ParseAxis(family, min, max, axis)) << min << " .. " << max;
        auto& r = doc.Current;
        // std::tie makes a tuple of references, so both names stand for the record's own fields
        // and Set writes into the document, although auto copies the tuple.
        auto [minText, maxText] =
            family == UnitFamily::Time        ? std::tie(r.TimeMinText, r.TimeMaxText)
            : family == UnitFamily::Potential ? std::tie(r.PotentialMinText, r.PotentialMaxText)
                                              : std::tie(r.CurrentMinText, r.CurrentMaxText);
        minText.Set(min);
        maxText.Set(max);
    }

    // Clears the record first, so the result holds one painting only. The returned reference is to
    // the fixture surface's own record, so the next Paint replaces what a caller still holds.
    const std::vector<RecordedCall>& Paint() {
        surface.ClearCalls();
        PaintGraph(view, doc, surface, WindowGraphFrame(view.PlotRect));
        return surface.Calls();
    }

    Document doc;
    GraphViewState view;
    RecordingSurface surface;
    TestHost host;
};

// Left and top stay at 70. The right edge is the width less 60, but at least 100, and the bottom
// is the height less 25, but at least 80: 159 x 106 gives 99, raised to 100, and 81, which stands.
// Very large sizes stop at 32767.
TEST(LayoutPlotRectTest, FollowsTheClientSizeWithMinimums) {
    struct Case {
        int w, h;
        PlotRectangle expected;
    };
    const Case cases[] = {
        {860, 495, {70, 70, 800, 470}}, {150, 100, {70, 70, 100, 80}}, // both minimums
        {100, 60, {70, 70, 100, 80}},   {0, 0, {70, 70, 100, 80}},
        {159, 106, {70, 70, 100, 81}},  {200000, 200000, {70, 70, 32767, 32767}}, // no 16-bit wrap
    };
    for (const auto& c : cases) {
        GraphViewState view;
        LayoutPlotRect(view, c.w, c.h);
        EXPECT_EQ(view.PlotRect, c.expected) << c.w << " x " << c.h;
    }
}

// RoundWide turns NaN into 0 and keeps the sign of values too large for an integer. RoundClamped
// has symmetric limits, so the lowest result is -32767 and not -32768.
TEST(MappingTest, RoundsHalvesAwayFromZeroAndSaturates) {
    EXPECT_EQ(RoundWide(2.5), 3);
    EXPECT_EQ(RoundWide(-2.5), -3);
    EXPECT_EQ(RoundWide(2.4999), 2);
    EXPECT_EQ(RoundWide(-0.5), -1);
    EXPECT_EQ(RoundWide(std::nan("")), 0);
    EXPECT_GT(RoundWide(1e300), std::int64_t(1) << 40);
    EXPECT_LT(RoundWide(-1e300), -(std::int64_t(1) << 40));
    EXPECT_EQ(RoundClamped(40000.0), 32767);
    EXPECT_EQ(RoundClamped(-1e20), -32767);
    EXPECT_EQ(RoundClamped(-32766.6), -32767);
}

TEST_F(GraphTest, MapsPointsWithHalfPixelsAwayFromZero) {
    // One pixel per volt, so that half pixels are exact.
    doc.PotentialAxis.Min = 0;
    doc.PotentialAxis.Max = 400;
    // Mapping uses the scales that painting computes, so the changed axis has no effect on it
    // until this call.
    Paint();
    // The distance from the bottom edge is rounded, not the final coordinate: 0.5 becomes 1 and
    // gives 469, whereas rounding 470 - 0.5 = 469.5 as a whole would give 470.
    EXPECT_EQ(MapPotential(view, doc, 0.5), 470 - 1);
    EXPECT_EQ(MapPotential(view, doc, -0.5), 470 + 1);
    EXPECT_EQ(MapPotential(view, doc, 1.4999), 470 - 1);
    EXPECT_EQ(MapPotential(view, doc, 200), 270);
    // 8 s is half of the 16 s axis, so half of the 730 pixels.
    EXPECT_EQ(MapX(view, doc, 8.0, 0.0), 70 + 365);
    EXPECT_EQ(MapX(view, doc, 16.0, 0.0), 800);
}

TEST_F(GraphTest, SymmetricPotentialAxisPutsZeroInTheMiddleAndMarksEvery40Pixels) {
    SetAxis(UnitFamily::Potential, "-500", "500 mV");
    const auto& calls = Paint();

    const auto black = LinesWith(calls, view.Tools.BlackPen);
    EXPECT_THAT(HorizontalYs(black), ElementsAre(270));
    EXPECT_THAT(black, ::testing::Contains(Segment{{70, 270}, {800, 270}}));

    const auto marks = LinesWith(calls, view.Tools.MarkPen);
    // A tenth of the 400 pixel height is 40. The marks step away from the zero line at 270 in both
    // directions, leave out that line itself, and stop before the frame edges at 70 and 470, which
    // makes four on each side.
    EXPECT_THAT(HorizontalYs(marks), ElementsAre(110, 150, 190, 230, 310, 350, 390, 430));
    for (const auto& s : marks)
        if (s.from.y == s.to.y) {
            EXPECT_EQ(s.from.x, 70);
            EXPECT_EQ(s.to.x, 800);
        }
    // The minimum has no unit of its own and takes mV from the maximum. The range is therefore 1
    // V, and 400 pixels give a scale of 400 per volt.
    EXPECT_NEAR(view.PotentialScale, 400.0, 1e-9);
}

// The scale is 400 / 0.4 = 1000 pixels per volt, so zero would lie 100 pixels below the bottom
// edge, at 570. Without a zero line inside the frame the marks count from the top edge: 70 + 40 =
// 110, and so on to 430.
TEST_F(GraphTest, AxisAboveZeroHasNoZeroLineAndMarksGoDownFromTheTop) {
    SetAxis(UnitFamily::Potential, "100", "500 mV");
    const auto& calls = Paint();
    EXPECT_THAT(HorizontalYs(LinesWith(calls, view.Tools.BlackPen)), IsEmpty());
    EXPECT_THAT(HorizontalYs(LinesWith(calls, view.Tools.MarkPen)),
                ElementsAre(110, 150, 190, 230, 270, 310, 350, 390, 430));
}

// Zero falls exactly on the left edge, where the frame's outline already is, so no separate zero
// line is drawn. The tenth mark would fall on the right edge at 800 and is left out as well.
TEST_F(GraphTest, TimeAxisFromZeroHasNoVerticalZeroLineAndMarksFromTheLeftEdge) {
    SetAxis(UnitFamily::Time, "0", "16 s");
    const auto& calls = Paint();
    EXPECT_THAT(VerticalXs(LinesWith(calls, view.Tools.BlackPen)), IsEmpty());
    // 730 / 10 = 73 pixels.
    EXPECT_THAT(VerticalXs(LinesWith(calls, view.Tools.MarkPen)),
                ElementsAre(143, 216, 289, 362, 435, 508, 581, 654, 727));
}

TEST_F(GraphTest, TimeAxisAcrossZeroAnchorsVerticalMarksOnTheZeroLine) {
    SetAxis(UnitFamily::Time, "-4", "12 s");
    const auto& calls = Paint();
    // 0 s lies a quarter into the frame: 70 + 182.5 rounds to 253.
    EXPECT_THAT(VerticalXs(LinesWith(calls, view.Tools.BlackPen)), ElementsAre(253));
    // The marks keep to whole steps of 73 from 253 and not from the frame edge. The next ones out
    // would be 253 - 219 = 34 and 253 + 584 = 837, both outside 70 to 800.
    const auto xs = VerticalXs(LinesWith(calls, view.Tools.MarkPen));
    EXPECT_THAT(xs, ElementsAre(253 - 146, 253 - 73, 253 + 73, 253 + 146, 253 + 219, 253 + 292,
                                253 + 365, 253 + 438, 253 + 511));
}

// The wrapped positions would be 470 - 200 = 270 and 70 + 100 = 170, both inside the frame, so a
// wrap would show up as black lines and as marks anchored in the wrong place. Kept wide, both
// zeros stay outside and the marks start from the top and left edges.
TEST_F(GraphTest, ZeroFarOutsideTheAxisNeverWrapsIntoTheFrame) {
    // With 32-bit arithmetic B + round(Min * scale) would wrap to B - 200.
    doc.PotentialAxis.Min = -(4294967296.0 + 200.0) / 400.0;
    doc.PotentialAxis.Max = doc.PotentialAxis.Min + 1.0;
    // ... and L - round(Min * scale) to L + 100.
    doc.TimeAxis.Min = (4294967296.0 - 100.0) / 730.0 * 16.0;
    doc.TimeAxis.Max = doc.TimeAxis.Min + 16.0;
    const auto& calls = Paint();
    EXPECT_THAT(LinesWith(calls, view.Tools.BlackPen), IsEmpty());
    const auto marks = LinesWith(calls, view.Tools.MarkPen);
    EXPECT_THAT(HorizontalYs(marks), ElementsAre(110, 150, 190, 230, 270, 310, 350, 390, 430));
    EXPECT_THAT(VerticalXs(marks), ElementsAre(143, 216, 289, 362, 435, 508, 581, 654, 727));
}

// The strip comes first and lies above the frame, at y 22 to 47 against a frame top of 70. A clip
// to the plot rectangle would remove it, so both rectangles have to be drawn unclipped.
TEST_F(GraphTest, DrawsFrameAndButtonStripWithTheirBrushes) {
    const auto& calls = Paint();
    std::vector<RecordedCall> rects;
    for (const auto& c : calls)
        if (c.op == SurfaceOp::Rectangle) rects.push_back(c);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, (PixelRect{480, 22, 1300, 47}));
    EXPECT_EQ(rects[0].state.brush, view.Tools.FaceBrush);
    EXPECT_EQ(rects[0].state.brush.colour, view.System.buttonFace);
    EXPECT_EQ(rects[1].rect, (PixelRect{70, 70, 800, 470}));
    EXPECT_EQ(rects[1].state.brush.colour, doc.Config.Graph.BackgroundColour);
    for (const auto& r : rects) {
        EXPECT_EQ(r.state.pen, view.Tools.BlackPen);
        EXPECT_FALSE(r.state.clipped);
        // The gaps of styled lines take the frame's background.
        EXPECT_EQ(r.state.background, doc.Config.Graph.BackgroundColour);
        EXPECT_EQ(r.state.backgroundMode, BackgroundMode::Opaque);
    }
}

struct LabelCase {
    std::string text;
    PixelRect rect;
    HAlign align;
};

// Keeps the drawing order, which the tests index by: minimum and maximum under the frame, then top
// and bottom on its right, then bottom and top on its left.
std::vector<LabelCase> Labels(const std::vector<RecordedCall>& calls) {
    std::vector<LabelCase> out;
    for (const auto& c : calls)
        if (c.op == SurfaceOp::DrawText) out.push_back({c.text, c.rect, c.format.horizontal});
    return out;
}

bool operator==(const LabelCase& a, const LabelCase& b) {
    return a.text == b.text && a.rect == b.rect && a.align == b.align;
}
// Prints an alignment other than Left as right.
std::ostream& operator<<(std::ostream& os, const LabelCase& l) {
    return os << "'" << l.text << "' " << l.rect.left << "," << l.rect.top << "," << l.rect.right
              << "," << l.rect.bottom << (l.align == HAlign::Left ? " left" : " right");
}

// The texts are set without touching the parsed axes, so the labels must come from the texts and
// not from the numbers. Boxes are 60 x 20: those below start at the frame's bottom, those beside
// it are centred on its top and bottom edges, 70 - 10 = 60 to 80, and stay 2 pixels clear of it,
// at 802 and 68.
TEST_F(GraphTest, LabelsOfTheTimeDisplayKeepTheTextsAsTyped) {
    doc.Current.TimeMinText.Set("0");
    doc.Current.TimeMaxText.Set("16 s");
    doc.Current.CurrentMinText.Set("-500");
    doc.Current.CurrentMaxText.Set("500 nA");
    doc.Current.PotentialMinText.Set("-0.5");
    doc.Current.PotentialMaxText.Set("500 mV");
    const std::string b13(13, ' '), b14(14, ' ');
    const auto& calls = Paint();
    EXPECT_THAT(Labels(calls), ElementsAreArray(std::vector<LabelCase>{
                                   {"0" + b14, {70, 470, 130, 490}, HAlign::Left},
                                   {b13 + "16 s", {740, 470, 800, 490}, HAlign::Right},
                                   {"500 nA" + b13, {802, 60, 860, 80}, HAlign::Left},
                                   {"-500" + b13, {802, 460, 860, 480}, HAlign::Left},
                                   {b13 + "-0.5", {0, 460, 68, 480}, HAlign::Right},
                                   {b13 + "500 mV", {0, 60, 68, 80}, HAlign::Right},
                               }));
    // An opaque background lets the padding spaces paint over whatever the box held before, and
    // clipping keeps the padded text from running out of the box.
    for (const auto& c : calls)
        if (c.op == SurfaceOp::DrawText) {
            EXPECT_TRUE(c.state.font.IsDefault());
            EXPECT_EQ(c.state.background, view.System.window);
            EXPECT_EQ(c.state.textColour, view.System.windowText);
            EXPECT_EQ(c.state.backgroundMode, BackgroundMode::Opaque);
            EXPECT_TRUE(c.format.clip);
            EXPECT_TRUE(c.format.singleLine);
            EXPECT_EQ(c.format.vertical, VAlign::Top);
            EXPECT_FALSE(c.state.clipped);
        }
}

// Texts wider than their boxes (8 pixels a character here), as a tiny zoom
// writes them. Cut on the left or in the middle they would read as other
// numbers: the boxes under the frame widen towards its middle, the others
// keep their width and the text loses digits from the right of its fraction,
// but never the last one that is not 0.
TEST_F(GraphTest, ALabelWiderThanItsBoxIsNeverCutOnItsLeftOrInItsMiddle) {
    doc.Current.TimeMinText.Set("0.990975");         // 64 px in 60
    doc.Current.TimeMaxText.Set("0.990982 s");       // 80 px in 60
    doc.Current.CurrentMaxText.Set("123456789 nA");  // no fraction to drop
    doc.Current.CurrentMinText.Set("-5.25 nA");      // 64 px in 58
    doc.Current.PotentialMinText.Set("-0.000123 V"); // 88 px in 68
    doc.Current.PotentialMaxText.Set("599.199 mV");  // 80 px in 68
    const std::string b13(13, ' '), b14(14, ' ');
    // Under the frame, 8 characters need 64 pixels, so the left box grows from 130 to 134; 10
    // characters need 80, so the right one starts at 720. Beside it, "-5.25 nA" loses one digit
    // and fits with 56 of 58 pixels. "599.199 mV" loses two, since 72 pixels would still exceed
    // 68, and fits with 64. "-0.0001 V" still needs 72, so it is aligned left to show its sign and
    // first digits.
    EXPECT_THAT(Labels(Paint()), ElementsAreArray(std::vector<LabelCase>{
                                     {"0.990975" + b14, {70, 470, 134, 490}, HAlign::Left},
                                     {b13 + "0.990982 s", {720, 470, 800, 490}, HAlign::Right},
                                     {"123456789 nA" + b13, {802, 60, 860, 80}, HAlign::Left},
                                     {"-5.2 nA" + b13, {802, 460, 860, 480}, HAlign::Left},
                                     // Down to its last digit other than 0, and still too wide:
                                     // its beginning shows.
                                     {"-0.0001 V" + b13, {0, 460, 68, 480}, HAlign::Left},
                                     {b13 + "599.1 mV", {0, 60, 68, 80}, HAlign::Right},
                                 }));
    // Under the frame, what the widened labels left goes before the next
    // labels, once.
    const PixelRect under{70, 470, 800, 490};
    // Counts fills of the whole band under the frame in the window colour.
    auto clears = [&](const std::vector<RecordedCall>& calls) {
        return std::count_if(calls.begin(), calls.end(), [&](const RecordedCall& c) {
            return c.op == SurfaceOp::FillRect && c.rect == under &&
                   c.fillBrush.colour == view.System.window;
        });
    };
    doc.Current.TimeMinText.Set("0");
    doc.Current.TimeMaxText.Set("1 s");
    // The normal boxes end at 130 and start at 740, so they would leave remains of the wide labels
    // at 130 to 134 and 720 to 740. The first painting after wide labels therefore clears the
    // band, and the second shows that this is not repeated once the labels are narrow again.
    EXPECT_EQ(clears(Paint()), 1);
    EXPECT_EQ(clears(Paint()), 0);
}

TEST_F(GraphTest, LabelTextsAreConvertedFromTheRecordCodePage) {
    // The literal is split because A is a hex digit too and would otherwise be read as part of the
    // escape.
    doc.Current.CurrentMaxText.Set("500 \xB5"
                                   "A"); // micro sign in Windows-1252
    const auto labels = Labels(Paint());
    // Index 2 is the current axis maximum, third in drawing order. Byte B5 becomes the two UTF-8
    // bytes C2 B5.
    EXPECT_EQ(labels[2].text, "500 \xC2\xB5"
                              "A" +
                                  std::string(13, ' '));
}

// In this display the current axis runs along the bottom, so its texts move to the first two
// labels, and no program pen may draw, not even the dotted zero-current line.
TEST_F(GraphTest, CurrentDisplayHasNoProgramLineAndBlanksTheRightLabels) {
    doc.DisplayMode = DisplayPotentialCurrent;
    SetAxis(UnitFamily::Current, "-500", "500 nA");
    const auto& calls = Paint();
    const std::string b13(13, ' '), b14(14, ' ');
    const auto labels = Labels(calls);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0], (LabelCase{"-500" + b14, {70, 470, 130, 490}, HAlign::Left}));
    EXPECT_EQ(labels[1], (LabelCase{b13 + "500 nA", {740, 470, 800, 490}, HAlign::Right}));
    // The right-hand boxes are still drawn, with spaces alone, so that labels left there by a time
    // display are painted over.
    EXPECT_EQ(labels[2], (LabelCase{b13, {802, 60, 860, 80}, HAlign::Left}));
    EXPECT_EQ(labels[3], (LabelCase{b13, {802, 460, 860, 480}, HAlign::Left}));

    for (const Pen* p : {&view.Tools.ProgramPen, &view.Tools.ProgramDotPen,
                         &view.Tools.ProgramDotPen2, &view.Tools.ProgramWidePen})
        EXPECT_THAT(LinesWith(calls, *p), IsEmpty());
    // The horizontal axis is the current axis: its zero is in the middle.
    EXPECT_NEAR(view.XScale, 730 / 1e-6, 1e-3);
    // 500 nA of a range of 1000 nA is half the width: 70 + 365 = 435.
    EXPECT_THAT(VerticalXs(LinesWith(calls, view.Tools.BlackPen)), ElementsAre(435));
}

TEST_F(GraphTest, ProgramLinePenFollowsTheNodeKind) {
    // Set the view's program pens apart so that each is recognisable.
    view.Tools.ProgramPen.colour = 1;
    view.Tools.ProgramDotPen.colour = 2;
    view.Tools.ProgramDotPen2.colour = 3;
    view.Tools.ProgramWidePen.colour = 4;
    // Each of the four statements gives two nodes, a start and an end, hence eight.
    CompileProgram("LEVEL(100,2);\r\nOPEN(1);\r\nCLOSE(1);\r\nLEVEL(-100,2);\r\n", 1e-9,
                   doc.Program);
    ASSERT_EQ(doc.Program.Count, 8);
    SetAxis(UnitFamily::Time, "0", "8 s");

    const auto& calls = Paint();
    std::vector<std::pair<Segment, Pen>> program;
    bool clipped = true;
    for (const auto& c : calls)
        if (c.op == SurfaceOp::LineTo && c.state.pen.colour >= 1 && c.state.pen.colour <= 4) {
            program.push_back({{c.from, c.to}, c.state.pen});
            clipped = clipped && c.state.clipped && c.state.clip == (PixelRect{70, 70, 800, 470});
        }
    EXPECT_TRUE(clipped);
    // Zero-current line, then nodes 2..8 (node 1 only moves). 730 / 8 s,
    // 400 / 1000 nA: x = 70 + 91.25 t, y = 270 - 0.4 I/nA.
    const std::vector<std::pair<Segment, Pen>> expected = {
        {{{70, 270}, {800, 270}}, view.Tools.ProgramDotPen},
        {{{70, 230}, {253, 230}}, view.Tools.ProgramPen},      // LEVEL
        {{{253, 230}, {253, 270}}, view.Tools.ProgramPen},     // joint
        {{{253, 270}, {344, 270}}, view.Tools.ProgramDotPen2}, // OPEN
        {{{344, 270}, {344, 270}}, view.Tools.ProgramPen},     // joint
        {{{344, 270}, {435, 270}}, view.Tools.ProgramWidePen}, // CLOSE
        {{{435, 270}, {435, 310}}, view.Tools.ProgramPen},     // joint
        {{{435, 310}, {618, 310}}, view.Tools.ProgramPen},     // LEVEL
    };
    // The joint between OPEN and CLOSE has no length, as both run at zero current, but it is still
    // recorded and counts here. The size is asserted because the loop below indexes both lists.
    ASSERT_EQ(program.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(program[i].first, expected[i].first) << "segment " << i;
        EXPECT_EQ(program[i].second, expected[i].second) << "segment " << i;
    }
    EXPECT_EQ(view.Tools.ProgramWidePen.width, 2);
    EXPECT_EQ(view.Tools.ProgramDotPen2.style, PenStyle::Dotted);
}

// Nodes are stored from index 1, so Count is also the last index in use. The second node lies far
// to the right and far above the frame; x stops at 32767 and y at -32767. A 16-bit wrap could
// bring it back into the visible area instead.
TEST_F(GraphTest, ProgramNodesFarOutsideAreClampedNotWrapped) {
    doc.Program.Count = 2;
    doc.Program.Points[1] = {0.0, 0.0, std::uint8_t(PointKind::Drive)};
    doc.Program.Points[2] = {1e9, 1.0, std::uint8_t(PointKind::Drive)};
    Paint();
    const auto lines = LinesWith(surface.Calls(), view.Tools.ProgramPen);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (PixelPoint{70, 270}));
    EXPECT_EQ(lines[0].to, (PixelPoint{32767, -32767}));
}

TEST_F(GraphTest, DataLineRunsThroughAllPointsOnTopWithTheDataPen) {
    // Each point is a time followed by two values, of which this display plots the last: 0.25 V at
    // 400 pixels per volt is 100 pixels above 270, so y is 170.
    doc.Data = {{0, 0, 0}, {8, 0, 0.25}, {16, 0, -0.5}};
    const auto& calls = Paint();
    // The data line comes last, clipped to the frame.
    auto lastPen = std::find_if(calls.rbegin(), calls.rend(),
                                [](const RecordedCall& c) { return c.op == SurfaceOp::SelectPen; });
    ASSERT_NE(lastPen, calls.rend());
    EXPECT_EQ(lastPen->state.pen, view.Tools.DataPen);
    const auto data = LinesWith(calls, view.Tools.DataPen);
    EXPECT_THAT(data, ElementsAre(Segment{{70, 270}, {435, 170}}, Segment{{435, 170}, {800, 470}}));
    EXPECT_EQ(lastPen->state.clip, (PixelRect{70, 70, 800, 470}));
    EXPECT_TRUE(lastPen->state.clipped);
    // Painting leaves the view ready for more samples: the next plotted point goes on from (800,
    // 470) instead of starting a new line.
    EXPECT_FALSE(view.FirstPointPending);
    EXPECT_EQ(view.LastPlotted, (PixelPoint{800, 470}));
}

TEST_F(GraphTest, EmptyDataPaintsNoDataLine) {
    doc.Data.clear();
    const auto& calls = Paint();
    EXPECT_THAT(LinesWith(calls, view.Tools.DataPen), IsEmpty());
    EXPECT_FALSE(LinesWith(calls, view.Tools.ProgramPen).empty());
    // With nothing plotted, the first sample to arrive must move to its place and not draw a line
    // from an old position.
    EXPECT_TRUE(view.FirstPointPending);
}

TEST_F(GraphTest, PointFarAboveTheAxisLeavesThroughTheTopEdge) {
    // 1000 times the axis maximum of 500 mV.
    doc.Data = {{4, 0, 0.1}, {8, 0, 500.0}};
    const auto data = LinesWith(Paint(), view.Tools.DataPen);
    ASSERT_EQ(data.size(), 1u);
    const Segment s = data[0];
    // 500 V at 400 pixels per volt would be 200000 pixels up, so y is clamped while x keeps its
    // true value.
    EXPECT_EQ(s.to, (PixelPoint{435, -32767}));
    // Where the line crosses the top edge, it is inside the frame's width.
    const double t = double(70 - s.from.y) / double(s.to.y - s.from.y);
    // The line starts at (253, 230) and crosses y = 70 after 160 of 32997 pixels, about 0.5
    // percent of the way, so x is near 254. Clamping y alone bends the line slightly but keeps it
    // leaving through the top.
    const double x = s.from.x + t * (s.to.x - s.from.x);
    EXPECT_GT(x, 70);
    EXPECT_LT(x, 800);
}

// The base is drawn first because plotting needs its scales, and its calls are cleared so that
// just the two points remain. With a first point pending, PlotPoint only moves; the next call
// draws from there.
TEST_F(GraphTest, PlotPointStartsAndThenExtendsTheLine) {
    DrawGraphBase(view, doc, surface, WindowGraphFrame(view.PlotRect));
    view.FirstPointPending = true;
    surface.ClearCalls();
    PlotPoint(view, doc, surface, 0, 0, 0);
    PlotPoint(view, doc, surface, 16, 0, 0.5);
    const auto& calls = surface.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, SurfaceOp::MoveTo);
    EXPECT_EQ(calls[0].to, (PixelPoint{70, 270}));
    EXPECT_EQ(calls[1].op, SurfaceOp::LineTo);
    EXPECT_EQ(calls[1].to, (PixelPoint{800, 70}));
}

TEST_F(GraphTest, InvisibleMarksKeepTheBlackZeroLines) {
    doc.Config.Graph.MarkType = MarkNone;
    // The mark pen is part of the tools, so a new mark type takes effect only once they are made
    // again.
    CreateGraphTools(view, doc.Config.Graph);
    SetAxis(UnitFamily::Time, "-8", "8 s");
    const auto& calls = Paint();
    EXPECT_EQ(view.Tools.MarkPen.style, PenStyle::Invisible);
    EXPECT_THAT(HorizontalYs(LinesWith(calls, view.Tools.BlackPen)), ElementsAre(270));
    EXPECT_THAT(VerticalXs(LinesWith(calls, view.Tools.BlackPen)), ElementsAre(435));
}

// The step is the frame size divided by the partition. Zero has no such step, and -5 would give
// 400 / -5 = -80, which leads away from the edge the marks should reach. The partition is read
// from the document on each painting, so the tools need no remaking here.
TEST_F(GraphTest, DamagedPartitionDrawsNoMarksInsteadOfLooping) {
    for (std::int16_t partition : {0, -5}) {
        doc.Config.Graph.AxisPartition = partition;
        EXPECT_THAT(LinesWith(Paint(), view.Tools.MarkPen), IsEmpty()) << partition;
    }
}

TEST_F(GraphTest, PaintForgetsTheCrossesAndTheWindowsGraphTellsItsHostAfterTheBatch) {
    GraphView graph(doc, host);
    // The view keeps its own state, so the fixture's layout and tools are copied in before
    // anything is drawn.
    graph.State() = view;
    auto& state = graph.State();
    state.FirstCross = {100, 100};
    state.SecondCross = {120, 100};
    state.FirstCrossShown = state.SecondCrossShown = true;
    // Records how many notices the host had received when the outermost batch ended; -1 would mean
    // that no batch ended at all.
    struct Watch : RecordingSurface {
        explicit Watch(TestHost& host) : host_(host) {}
        void EndBatch() override {
            // The base call comes first, so that the depth read next is the one after this batch
            // has closed. Inner batches leave it above 0 and are passed over.
            RecordingSurface::EndBatch();
            if (BatchDepth() == 0) redrawnAtEnd = host_.redrawn;
        }
        TestHost& host_;
        int redrawnAtEnd = -1;
    } watch(host);
    graph.PaintGraph(watch);
    EXPECT_EQ(watch.redrawnAtEnd, 0); // told after the batch, not inside it
    EXPECT_EQ(host.redrawn, 1);
    EXPECT_EQ(state.FirstCross, (PixelPoint{-1, -1}));
    EXPECT_EQ(state.SecondCross, (PixelPoint{-1, -1}));
    EXPECT_FALSE(state.FirstCrossShown);
    EXPECT_FALSE(state.SecondCrossShown);
    graph.DrawGraphBase(watch);
    EXPECT_EQ(host.redrawn, 2);
    graph.RepaintNow();
    EXPECT_EQ(host.redrawn, 3);
    // Only RepaintNow fetched a surface from the host; the two calls before it drew on the one
    // they were given.
    EXPECT_EQ(host.acquired, 1);

    // A drawing outside the window's bundle forgets the crosses too, and
    // tells nobody.
    view.FirstCrossShown = true;
    Paint();
    EXPECT_FALSE(view.FirstCrossShown);
    EXPECT_EQ(host.redrawn, 3);
}

// A depth of 0 at the end shows that inner batches, if there are some, are balanced, which the
// first and last calls alone would not prove.
TEST_F(GraphTest, PaintIsOneBatch) {
    doc.Data = sample::RampTrace(50);
    const auto& calls = Paint();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().op, SurfaceOp::BeginBatch);
    EXPECT_EQ(calls.back().op, SurfaceOp::EndBatch);
    EXPECT_EQ(surface.BatchDepth(), 0);
}

TEST_F(GraphTest, BaseOnTheWindowSurfaceAcquiresAndReleasesIt) {
    SetAxis(UnitFamily::Potential, "-500", "500 mV");
    GraphView graph(doc, host);
    graph.State() = view;
    graph.DrawGraphBase();
    EXPECT_EQ(host.acquired, 1);
    // Releases are counted in the surface's destructor, so 1 means that the graph had let go of
    // the surface by the time the call returned.
    EXPECT_EQ(host.releases, 1);
    EXPECT_EQ(host.redrawn, 1);
    EXPECT_EQ(host.releasesWhenRedrawn, 1); // the surface went first
    EXPECT_THAT(HorizontalYs(LinesWith(host.released, view.Tools.BlackPen)), ElementsAre(270));
    // Left clipped, ready for the data line.
    EXPECT_TRUE(host.released.back().state.clipped);
}

// A host may hand out no surface at all. The base then draws nothing, but it still computes the
// scales, forgets the crosses and tells the host.
TEST_F(GraphTest, WithoutAWindowSurfaceTheBaseStillGivesTheScales) {
    class NoSurface : public TestHost {
    public:
        std::unique_ptr<Surface> AcquireWindowSurface() override { return nullptr; }
    } none;
    GraphView graph(doc, none);
    graph.State() = view;
    // Set to values the call has to change, so that nothing left over from the copied state can
    // pass the checks.
    graph.State().XScale = 0;
    graph.State().FirstCrossShown = true;
    graph.DrawGraphBase();
    EXPECT_NEAR(graph.State().XScale, 730 / 16.0, 1e-9);
    EXPECT_FALSE(graph.State().FirstCrossShown);
    EXPECT_EQ(none.redrawn, 1);
}

TEST_F(GraphTest, DrawsIntoAnyFrameWithItsLabelSize) {
    // A preview or a page: its own frame, larger labels, no button strip,
    // on its own copy of the view state.
    doc.Current.TimeMinText.Set("0");
    doc.Current.TimeMaxText.Set("16 s");
    doc.Current.CurrentMinText.Set("-500");
    doc.Current.CurrentMaxText.Set("500 nA");
    doc.Current.PotentialMinText.Set("-0.5");
    doc.Current.PotentialMaxText.Set("500 mV");
    doc.Data = {{0, 0, -0.5}, {16, 0, 0.5}};
    GraphView window(doc, host);
    window.State() = view;
    const GraphViewState windowBefore = window.State();

    GraphFrame frame;
    frame.plot = {200, 150, 600, 350};
    frame.labelWidth = 90;
    frame.labelHeight = 30;
    frame.labelsLeft = 40;
    // Painting writes the frame and the scales into the state it is given, so a preview works on a
    // copy to leave the window's mapping alone.
    GraphViewState preview = view;
    RecordingSurface page;
    PaintGraph(preview, doc, page, frame);
    const auto& calls = page.Calls();

    std::vector<PixelRect> rects;
    for (const auto& c : calls)
        if (c.op == SurfaceOp::Rectangle) rects.push_back(c.rect);
    // The frame names no strip, so its outline is the one rectangle drawn.
    EXPECT_THAT(rects, ElementsAre(frame.plot));
    const std::string b13(13, ' '), b14(14, ' ');
    // The boxes follow the frame's own sizes: 200 + 90 = 290 below it, 150 - 15 = 135 to 165
    // beside its top edge. The right-hand ones reach 600 + 90 = 690 and the left-hand ones begin
    // at labelsLeft, 40.
    EXPECT_THAT(Labels(calls), ElementsAreArray(std::vector<LabelCase>{
                                   {"0" + b14, {200, 350, 290, 380}, HAlign::Left},
                                   {b13 + "16 s", {510, 350, 600, 380}, HAlign::Right},
                                   {"500 nA" + b13, {602, 135, 690, 165}, HAlign::Left},
                                   {"-500" + b13, {602, 335, 690, 365}, HAlign::Left},
                                   {b13 + "-0.5", {40, 335, 198, 365}, HAlign::Right},
                                   {b13 + "500 mV", {40, 135, 198, 165}, HAlign::Right},
                               }));
    // Zero line and marks span the frame; the data line runs corner to
    // corner, clipped to it.
    EXPECT_THAT(LinesWith(calls, view.Tools.BlackPen),
                ElementsAre(Segment{{200, 250}, {600, 250}})); // time from 0: no vertical zero line
    // Vertical marks must run from the top of this frame to its bottom and the others from left to
    // right, so none keeps the window's measures.
    for (const auto& s : LinesWith(calls, view.Tools.MarkPen)) {
        EXPECT_TRUE(s.from.x == s.to.x ? s.from.y == 150 && s.to.y == 350
                                       : s.from.x == 200 && s.to.x == 600)
            << s;
    }
    EXPECT_THAT(LinesWith(calls, view.Tools.DataPen), ElementsAre(Segment{{200, 350}, {600, 150}}));
    EXPECT_EQ(calls.back().op, SurfaceOp::EndBatch);
    EXPECT_EQ(page.State().clip, frame.plot);
    // The preview's mapping is that of its frame ...
    EXPECT_EQ(preview.PlotRect, (PlotRectangle{200, 150, 600, 350}));
    EXPECT_NEAR(preview.XScale, 400 / 16.0, 1e-9);
    EXPECT_NEAR(preview.PotentialScale, 200 / 1.0, 1e-9);
    // 8 s at 25 pixels per second is 200 pixels right of the frame's left edge at 200.
    EXPECT_EQ(MapX(preview, doc, 8, 0), 400);
    // ... and the window saw nothing of it: no surface, no redraw, state as it was.
    EXPECT_EQ(host.acquired, 0);
    EXPECT_EQ(host.redrawn, 0);
    EXPECT_EQ(window.State().PlotRect, windowBefore.PlotRect);
    EXPECT_EQ(window.State().XScale, windowBefore.XScale);
}

// These sizes give the label boxes seen above: 470 + 20 = 490 under the frame and 800 + 60 = 860
// at its right.
TEST(WindowGraphFrameTest, IsThePlotRectWithTheWindowsLabelsAndStrip) {
    const GraphFrame f = WindowGraphFrame({70, 70, 800, 470});
    EXPECT_EQ(f.plot, (PixelRect{70, 70, 800, 470}));
    EXPECT_EQ(f.labelWidth, 60);
    EXPECT_EQ(f.labelHeight, 20);
    EXPECT_EQ(f.labelsLeft, 0);
    EXPECT_EQ(f.strip, (PixelRect{480, 22, 1300, 47}));
}

// Each colour differs from the others, so a mixed-up assignment shows. The face brush is the
// exception to the test's name: it comes from the system colours and not from the style.
TEST_F(GraphTest, ToolsComeFromTheStyle) {
    GraphStyle style;
    style.MarkType = MarkDashed;
    style.DataLineColour = 0x000011;
    style.ProgramLineColour = 0x002200;
    style.MarkLineColour = 0x330000;
    style.BackgroundColour = 0x444444;
    view.System.buttonFace = 0x555555;
    CreateGraphTools(view, style);
    const GraphTools& t = view.Tools;
    EXPECT_TRUE(t.Created);
    EXPECT_EQ(t.BackgroundBrush.colour, 0x444444u);
    EXPECT_EQ(t.FaceBrush.colour, 0x555555u);
    EXPECT_EQ(t.BlackPen, (Pen{PenStyle::Solid, 1, 0}));
    EXPECT_EQ(t.ProgramPen, (Pen{PenStyle::Solid, 1, 0x002200}));
    EXPECT_EQ(t.ProgramDotPen, (Pen{PenStyle::Dotted, 1, 0x002200}));
    EXPECT_EQ(t.ProgramDotPen2, (Pen{PenStyle::Dotted, 1, 0x002200}));
    EXPECT_EQ(t.ProgramWidePen, (Pen{PenStyle::Solid, 2, 0x002200}));
    EXPECT_EQ(t.MarkPen, (Pen{PenStyle::Dashed, 1, 0x330000}));
    EXPECT_EQ(t.DataPen, (Pen{PenStyle::Solid, 1, 0x000011}));

    DeleteGraphTools(view);
    EXPECT_FALSE(view.Tools.Created);
}

// The pens hold colours taken from the style when they were made, so painting goes on with the old
// ones until the tools are deleted and created again.
TEST_F(GraphTest, StyleChangesShowOnlyAfterTheToolsAreMadeAgain) {
    doc.Config.Graph.DataLineColour = 0x00FF00;
    doc.Data = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_TRUE(LinesWith(Paint(), Pen{PenStyle::Solid, 1, 0x00FF00}).empty());
    DeleteGraphTools(view);
    CreateGraphTools(view, doc.Config.Graph);
    EXPECT_EQ(LinesWith(Paint(), Pen{PenStyle::Solid, 1, 0x00FF00}).size(), 1u);
}

// The numbers are those a style keeps as its mark type. A number without a style of its own, such
// as 7 or -1, falls back to a solid pen, so a damaged setting still draws.
TEST(PenStyleTest, StoredStyleNumbers) {
    EXPECT_EQ(PenStyleFromNumber(0), PenStyle::Solid);
    EXPECT_EQ(PenStyleFromNumber(1), PenStyle::Dashed);
    EXPECT_EQ(PenStyleFromNumber(2), PenStyle::Dotted);
    EXPECT_EQ(PenStyleFromNumber(5), PenStyle::Invisible);
    EXPECT_EQ(PenStyleFromNumber(7), PenStyle::Solid);
    EXPECT_EQ(PenStyleFromNumber(-1), PenStyle::Solid);
}

} // namespace
} // namespace orvanex
