// The report's page on the recording surface: geometry, frame, zero lines
// and ticks of both layouts, the program and data lines, texts and font.

#include "printing/report.h"
#include "tests/support/recording_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanex {
namespace {

// Lengths in cm become pixels as cm * 300 / 2.54 here: 2 cm is 236.22 and rounds to 236, the left
// edge that most expected coordinates start from.
constexpr Resolution At300{300, 300};

TEST(ReportGeometry, RoundsHalfAwayFromZeroWithinThePageLimit) {
    // The halves rule out rounding to even (2.5 would give 2) and adding 0.5 before truncating
    // (-2.5 would give -2). Values beyond the limit are clamped to it with their sign. NaN
    // compares false with both bounds, so a clamp alone would not catch it; it has to come out as
    // 0.
    struct Case {
        double in;
        int out;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {2.4999, 2},
                 {-0.5, -1},
                 {0.49, 0},
                 {236.22, 236},
                 {1e300, ReportCoordinateLimit},
                 {-1e300, -ReportCoordinateLimit},
                 {std::numeric_limits<double>::infinity(), ReportCoordinateLimit},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfAway(c.in), c.out) << c.in;
}

TEST(ReportGeometry, TheDefaultLayoutAt300Dpi) {
    const ReportGeometry g = ComputeReportGeometry(PageLayout{}, At300);
    // The left margin of 2 cm gives 236.22. The right edge is rounded from the sum of margin and
    // width, 18 cm = 2125.98, not from two rounded parts. In the same way the top is 1 cm = 118.11
    // and the bottom 25 cm = 2952.76.
    EXPECT_EQ(g.L, 236);
    EXPECT_EQ(g.R, 2126);
    EXPECT_EQ(g.T, 118);
    EXPECT_EQ(g.B, 2953);
    EXPECT_EQ(g.yTitle, 354);
    EXPECT_EQ(g.yTitle - g.T, 236); // the title band's height
    // (118 + 2953) / 2 is 1535.5, and the integer division drops the half.
    EXPECT_EQ(g.yMid, 1535);
    EXPECT_EQ(g.tickX, 11);
    EXPECT_EQ(g.tickY, 11);
    EXPECT_DOUBLE_EQ(g.stepX, 189.0);
    // A tenth of half the frame's height: 2835 / 2 = 1417.5. It is not taken from the truncated
    // yMid, which would give (2953 - 1535) / 10 = 141.8.
    EXPECT_DOUBLE_EQ(g.stepY, 141.75);
}

TEST(ReportGeometry, EachDirectionTakesItsOwnResolutionAndNegativeMarginsStay) {
    PageLayout layout;
    layout.LeftMargin = -1;
    layout.TopMargin = -0.5;
    const ReportGeometry g = ComputeReportGeometry(layout, {600, 150});
    EXPECT_EQ(g.L, -236); // -1 cm at 600 dpi, rounded away from zero
    // The frame keeps its width of 16 cm when the margin is negative, so the right edge lies at -1
    // + 16 = 15 cm.
    EXPECT_EQ(g.R, RoundHalfAway(15 * 600 / 2.54));
    EXPECT_EQ(g.T, -30);  // -29.53
    EXPECT_EQ(g.B, 1388); // 23.5 cm at 150 dpi = 1387.8
    // Integer division truncates towards zero, also for a frame above the page.
    EXPECT_EQ(g.yMid, (g.T + g.B) / 2);
}

// A document with known axes, program and points, printed at 300 dpi.
struct Page {
    Document doc;
    RecordingSurface surface{At300, 10, 20};
    // Computed from a default layout, not from doc.Config.Page, so it fits the drawn page only
    // while a test leaves margins and frame size alone. The negative margin test checks the
    // rectangle itself instead.
    ReportGeometry g = ComputeReportGeometry(PageLayout{}, At300);

    Page() {
        // Count does not include node 0: with a Count of 2 the nodes 1 and 2 are drawn, and a test
        // that raises it to 3 has to fill Points[3].
        doc.Program.Count = 2;
        doc.Program.Points[0] = {0, 123e-9, 0}; // node 0 is not drawn
        doc.Program.Points[1] = {0, -400e-9, 200};
        doc.Program.Points[2] = {16, 400e-9, 200};
        // Two colours that differ from each other and from the black frame pen let WithPen pick
        // out one line by its pen alone.
        doc.Config.Page.PrintDataLineColour = MakeColour(255, 0, 0);
        doc.Config.Page.PrintProgramLineColour = MakeColour(0, 0, 255);
    }
    void Draw() { DrawReport(surface, doc); }
    // The straight lines drawn with the frame pen.
    std::vector<RecordedCall> FrameLines() const {
        std::vector<RecordedCall> out;
        // The width of 1 matches the report's pen at 300 dpi; at 1200 dpi the pen is 4 wide and
        // this filter would find nothing. Lines drawn under a clip are left out.
        for (const RecordedCall& c : surface.Lines())
            if (c.state.pen == Pen{PenStyle::Solid, 1, 0, true} && !c.state.clipped)
                out.push_back(c);
        return out;
    }
    // The direction counts: a line drawn from right to left is not found when asked for from left
    // to right.
    bool HasLine(PixelPoint from, PixelPoint to) const {
        // FrameLines returns a new vector on each call, so it is kept here; begin and end must
        // come from the same one.
        const auto lines = FrameLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const RecordedCall& c) { return c.from == from && c.to == to; });
    }
    std::vector<RecordedCall> WithPen(Colour colour, PenStyle style) const {
        std::vector<RecordedCall> out;
        // MoveTo is taken along with LineTo, so a line through n points yields n calls and its
        // first point can be checked too. The clip is not filtered on, because the callers check
        // it themselves.
        for (const RecordedCall& c : surface.Calls())
            if ((c.op == SurfaceOp::LineTo || c.op == SurfaceOp::MoveTo) &&
                c.state.pen == Pen{style, 1, colour, true})
                out.push_back(c);
        return out;
    }
};

TEST(Report, FrameTitleBandAndMiddleLine) {
    Page p;
    p.Draw();
    const auto rects = p.surface.CallsOf(SurfaceOp::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, (PixelRect{236, 118, 2126, 2953}));
    EXPECT_EQ(rects[0].state.pen, (Pen{PenStyle::Solid, 1, 0, true}));
    EXPECT_FALSE(rects[0].state.brush.hollow); // filled white
    EXPECT_EQ(rects[0].state.brush.colour, MakeColour(255, 255, 255));
    EXPECT_TRUE(p.HasLine({236, 354}, {2126, 354}));
    // The middle line is drawn from R to L, against the direction of the line under the title, and
    // HasLine needs the ends in that order.
    EXPECT_TRUE(p.HasLine({2126, 1535}, {236, 1535}));
}

TEST(Report, AnAxisThatDoesNotSpanZeroHasItsTicksFromTheFarEdges) {
    Page p; // time 0 .. 16 s
    // Zero is the lower end of these axes, not a value between their ends, and so counts as not
    // spanned.
    p.doc.CurrentAxis = {0, 1e-6, 1e-6, 0, 1e-9, "nA"};
    p.doc.PotentialAxis = {0, 1, 1, 0, 1, "V"};
    p.Draw();
    // No vertical zero line and no horizontal one.
    for (const RecordedCall& c : p.FrameLines()) {
        EXPECT_FALSE(c.from.x == c.to.x && c.from.y == p.g.B && c.to.y == p.g.yMid) << c.from.x;
        // The line under the title also runs from L to R, so its y of 354 is excepted. The middle
        // line runs from R to L and does not match the condition.
        EXPECT_FALSE(c.from.y == c.to.y && c.from.x == p.g.L && c.to.x == p.g.R && c.from.y != 354)
            << c.from.y;
    }
    for (int k = 1; k <= 10; ++k) {
        const int x = 2126 - RoundHalfAway(k * 189.0);
        EXPECT_TRUE(p.HasLine({x, 1535}, {x, 1546})) << k;
        EXPECT_TRUE(p.HasLine({x, 2953}, {x, 2942})) << k;
        // The product is rounded, not the step, so errors do not add up: k = 3 gives 425.25 and
        // thus 425, where three steps of 142 would give 426.
        const int y = 2953 - RoundHalfAway(k * 141.75);
        EXPECT_TRUE(p.HasLine({236, y}, {247, y})) << k;
        EXPECT_TRUE(p.HasLine({2126, y}, {2115, y})) << k;
    }
    // For k = 10 the offsets are 1890 and 1417.5, rounded to 1418, which land exactly on x = 2126
    // - 1890 = 236 and y = 2953 - 1418 = 1535.
    EXPECT_TRUE(p.HasLine({236, 1535}, {236, 1546})); // the tenth on L
    EXPECT_TRUE(p.HasLine({236, 1535}, {247, 1535})); // and on yMid
    // 4 frame-pen lines per k and 2 band lines: nothing more.
    EXPECT_EQ(p.FrameLines().size(), 42u);
}

TEST(Report, AxesThatSpanZeroGetZeroLinesAndTheTicksLaidOutFromThem) {
    Page p; // current and potential -500 .. 500
    p.doc.TimeAxis = {-8, 8, 8, 0, 1, "s"};
    p.Draw();
    // Zero lies 0.5e-6 above the axis's lower end of -500 nA, half of its range: 708.75 pixels,
    // rounded to 709.
    const int yC0 = 2953 - RoundHalfAway(0.5e-6 * 1417.5 / 1e-6); // 2244
    ASSERT_EQ(yC0, 2244);
    // Eight of the sixteen seconds are half of the frame's width of 1890 pixels.
    const int x0 = 236 + 945;
    EXPECT_TRUE(p.HasLine({236, yC0}, {2126, yC0})); // current zero
    EXPECT_TRUE(p.HasLine({x0, 2953}, {x0, 1535}));  // time zero
    // From y = 2244, five steps of 141.75 reach 2952.75, still inside B, so the start is the sixth
    // at 3094.5, rounded to 3095. In x the fifth step lands exactly on R = 2126, which is not past
    // it, so the start is 1181 + 6 * 189 = 2315.
    const int yStart = 3095, xStart = 2315;          // the first grid points past B and R
    for (int k = 1; k <= 10; ++k) {
        const int x = xStart - RoundHalfAway(k * 189.0);
        const int y = yStart - RoundHalfAway(k * 141.75);
        EXPECT_TRUE(p.HasLine({x, 1535}, {x, 1546})) << k;
        EXPECT_TRUE(p.HasLine({x, yC0 - 11}, {x, yC0 + 11})) << k;
        EXPECT_TRUE(p.HasLine({236, y}, {247, y})) << k;
        EXPECT_TRUE(p.HasLine({x0 - 11, y}, {x0 + 11, y})) << k;
    }
    // This is the tick for k = 6: 2315 - 6 * 189 = 1181.
    EXPECT_TRUE(p.HasLine({x0, 1535}, {x0, 1546})); // a tick on the zero line
    // The potential zero line coincides here with the current's: two lines.
    const auto lines = p.FrameLines();
    // HasLine could not tell one line from two on the same pixels, so the calls are counted.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const RecordedCall& c) {
                          return c.from == PixelPoint{236, yC0} && c.to == PixelPoint{2126, yC0};
                      }),
        2);
}

TEST(Report, TheProgramLineIsDashedAndUnclippedTheDataLineCutAtTheGraphArea) {
    Page p;
    p.doc.Program.Count = 3;
    p.doc.Program.Points[3] = {16, 2e-6, 200};            // far above the current axis
    p.doc.Data = {{0, 0, -0.5}, {8, 0, 0}, {16, 0, 2.0}}; // the last above the axis
    p.Draw();
    const auto program = p.WithPen(MakeColour(0, 0, 255), PenStyle::Dashed);
    ASSERT_EQ(program.size(), 3u); // nodes 1..3; node 0 is left out
    EXPECT_EQ(program[0].op, SurfaceOp::MoveTo);
    EXPECT_EQ(program[0].to, (PixelPoint{236, 2953 - RoundHalfAway(0.1e-6 * 1417.5 / 1e-6)}));
    // 2e-6 lies 2.5e-6 above the lower end of the axis, which makes 3543.75 pixels, rounded to
    // 3544: y = 2953 - 3544 = -591.
    EXPECT_EQ(program[2].to, (PixelPoint{2126, 2953 - RoundHalfAway(2.5e-6 * 1417.5 / 1e-6)}));
    EXPECT_LT(program[2].to.y, 0); // off the page, drawn all the same
    for (const RecordedCall& c : program)
        EXPECT_FALSE(c.state.clipped);

    const auto data = p.WithPen(MakeColour(255, 0, 0), PenStyle::Solid);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].op, SurfaceOp::MoveTo);
    EXPECT_EQ(data[0].to, (PixelPoint{236, 2953}));
    // The potential of 0 is half the axis up, 708.75 rounded to 709, and 8 s is half the width,
    // 236 + 945 = 1181.
    EXPECT_EQ(data[1].to, (PixelPoint{1181, 2953 - 709}));
    EXPECT_EQ(data[2].to, (PixelPoint{2126, 2953 - RoundHalfAway(2.5 * 1417.5)}));
    for (const RecordedCall& c : data) {
        EXPECT_TRUE(c.state.clipped);
        // The graph area is the frame's lower half, from the middle line down to B. The last data
        // point, at y = -591, keeps its coordinate; the clip alone cuts the line.
        EXPECT_EQ(c.state.clip, (PixelRect{236, 1535, 2126, 2953}));
    }
}

TEST(Report, NoPointsNoDataLine) {
    Page p;
    p.Draw();
    // WithPen counts MoveTo as well, so even a lone move to a first point with the data pen would
    // fail here.
    EXPECT_TRUE(p.WithPen(MakeColour(255, 0, 0), PenStyle::Solid).empty());
    EXPECT_EQ(p.WithPen(MakeColour(0, 0, 255), PenStyle::Dashed).size(), 2u);
    EXPECT_EQ(p.surface.CallsOf(SurfaceOp::Rectangle).size(), 1u);
    EXPECT_EQ(p.surface.CallsOf(SurfaceOp::DrawText).size(), 2u);
}

TEST(Report, TitleAndTextBlockWithTheScaledReportFont) {
    Page p;
    p.doc.Config.Page.FontColour = MakeColour(0, 128, 0);
    p.doc.Config.Page.ReportFont.Italic = 1;
    p.doc.Untitled = false;
    p.doc.FileName = "ramp.orx";
    p.doc.Current.Description.Set("Cell 4\r\nNo stirring"); // no CR LF at its end
    p.doc.Current.TimeMaxText.Set("16 s");
    p.Draw();
    const auto texts = p.surface.CallsOf(SurfaceOp::DrawText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Orvanex");
    EXPECT_EQ(texts[0].rect, (PixelRect{236, 118, 2126, 354}));
    EXPECT_TRUE(texts[0].format.singleLine);
    EXPECT_EQ(texts[0].format.horizontal, HAlign::Centre);
    EXPECT_EQ(texts[0].format.vertical, VAlign::Centre);
    EXPECT_EQ(texts[1].rect, (PixelRect{236 + 78, 118 + 283, 2126 - 78, 1535}));
    // The description goes in as it is: without a CR LF of its own the first axis line follows on
    // the same line of text.
    EXPECT_EQ(texts[1].text, "File:  ramp.orx\r\nCell 4\r\nNo stirringTime axis: \t0 .. 16 s\r\n"
                             "Current axis: \t-500 .. 500 nA\r\n"
                             "Potential axis: \t-500 .. 500 mV\r\n");
    EXPECT_FALSE(texts[1].format.singleLine);
    EXPECT_EQ(texts[1].format.tabStopChars, 10);
    EXPECT_TRUE(texts[1].format.clip);
    EXPECT_EQ(texts[1].format.horizontal, HAlign::Left);
    EXPECT_EQ(texts[1].format.vertical, VAlign::Top);
    for (const RecordedCall& t : texts) {
        EXPECT_EQ(t.state.font, (FontSpec{"Times New Roman", 36, 0, true, false, false}));
        EXPECT_EQ(t.state.textColour, MakeColour(0, 128, 0));
        EXPECT_TRUE(t.state.clipped);
    }
    // Each text is cut inside the lines around it (one-pixel lines here).
    EXPECT_EQ(texts[0].state.clip, (PixelRect{237, 119, 2125, 354}));
    EXPECT_EQ(texts[1].state.clip, (PixelRect{236 + 78, 118 + 283, 2126 - 78, 1535}));
}

TEST(Report, AnUntitledDocumentPrintsFileAloneAndNamesWithoutDirectories) {
    Document doc;
    doc.Untitled = true;
    doc.FileName = "leftover.orx";
    // A search with rfind from position 0 can match nowhere but at the start, so this is a test
    // for a prefix. The file name left in the document must not show while it is untitled.
    EXPECT_EQ(ReportText(doc).rfind("File:  \r\nDate & time: \r\nName: \r\n", 0), 0u);
    doc.Untitled = false;
    doc.FileName = "/data/runs/x.orx";
    EXPECT_EQ(ReportText(doc).rfind("File:  x.orx\r\n", 0), 0u);
    // Texts of the record are Windows-1252; the surface takes UTF-8.
    doc.Current.Description.Set("\xB5"
                                "A\r\n");
    // Byte B5 is the micro sign, U+00B5, which UTF-8 writes as C2 B5. The literals are split
    // because a hex escape would take the following A as one more of its digits.
    EXPECT_NE(ReportText(doc).find("\xC2\xB5"
                                   "A\r\n"),
              std::string::npos);
}

TEST(Report, TheFontHeightScalesWithTheVerticalResolutionOnly) {
    LogicalFont f;
    f.Height = -15;
    f.Weight = 700;
    f.Underline = 1;
    f.StrikeOut = 1;
    f.FaceName.Set("Arial");
    // The height follows the 150 dpi of the vertical direction and keeps its sign; scaling by the
    // horizontal 600 would make it four times as large.
    EXPECT_EQ(ReportFontSpec(f, {600, 150}), (FontSpec{"Arial", -23, 700, false, true, true}));
    // The report font is 36 high at 300 dpi in the title test; 36 * 72 / 300 gives the 8.64,
    // rounded up to 9.
    EXPECT_EQ(ReportFontSpec(LogicalFont{}, {72, 72}).height, 9); // 8.64
}

TEST(Report, ANegativeMarginMovesTheFrameOffThePrintableArea) {
    Page p;
    p.doc.Config.Page.LeftMargin = -3;
    p.Draw();
    const auto rects = p.surface.CallsOf(SurfaceOp::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    // -3 cm is -354.33 pixels. The edge is not held at 0, and the right edge moves along with it,
    // to -3 + 16 = 13 cm.
    EXPECT_EQ(rects[0].rect.left, -354);
    EXPECT_EQ(rects[0].rect.right, RoundHalfAway(13 * 300 / 2.54));
}

// A frame of 22 m at 1200 dpi reaches the coordinate limit: every loop of
// the page ends, ten ticks per edge as always.
TEST(Hangs, APageAtTheCoordinateLimitIsDrawnToTheEnd) {
    // 2200 cm at 1200 dpi is about 1.04 million pixels, and 1e6 cm about 472 million.
    for (const double height : {2200.0, 1e6}) {
        Document doc;
        doc.Config.Page.FrameHeight = height;
        doc.TimeAxis = {-8, 8, 8, 0, 1, "s"};
        RecordingSurface surface{{1200, 1200}, 10, 20};
        DrawReport(surface, doc);
        const auto lines = surface.Lines();
        EXPECT_GT(lines.size(), 60u) << height;
        // The upper bound catches tick loops whose count grows with the frame's height instead of
        // staying at ten per edge.
        EXPECT_LT(lines.size(), 100u) << height;
        for (const RecordedCall& c : lines)
            EXPECT_LE(std::abs(c.to.y), ReportCoordinateLimit) << height;
    }
}

// The report's pens are one dot of a 300 dpi page wide on any device.
TEST(Report, ThePensAreAsWideAsOnA300DpiPage) {
    EXPECT_EQ(ReportPenWidth({300, 300}), 1);
    EXPECT_EQ(ReportPenWidth({1200, 1200}), 4);
    // 1200 / 300 gives 4 dots; with unequal resolutions the 600 decides here, giving 2. At 72 dpi
    // the quotient is below 1 and the width stays at 1.
    EXPECT_EQ(ReportPenWidth({600, 1200}), 2);
    EXPECT_EQ(ReportPenWidth({72, 72}), 1);
    Document doc;
    RecordingSurface surface{{1200, 1200}, 10, 20};
    DrawReport(surface, doc);
    for (const RecordedCall& c : surface.Lines()) {
        EXPECT_EQ(c.state.pen.width, 4);
        EXPECT_TRUE(c.state.pen.geometric);
    }
    // The text block stops above the middle line's upper edge.
    const ReportGeometry g = ComputeReportGeometry(doc.Config.Page, {1200, 1200});
    const auto texts = surface.CallsOf(SurfaceOp::DrawText);
    ASSERT_EQ(texts.size(), 2u);
    // The pen is 4 wide and centred on yMid, so half of it, 2 pixels, reaches above the line. The
    // same holds for the title's line below.
    EXPECT_EQ(texts[1].state.clip.bottom, g.yMid - 2);
    EXPECT_EQ(texts[0].state.clip.bottom, g.yTitle - 2);
}

} // namespace
} // namespace orvanex
