// The line rasteriser against a plain reference: for every step along the
// main axis the other coordinate is d*t/n rounded exactly (halves away from
// the start), and each pixel is kept when it lies in the clip.

#include "platform/line_raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvanex {
namespace {

// Rows wider than the picture, so that a wrong stride shows.
constexpr int Width = 40, Height = 30, Stride = 47;
// Edges are half-open: x runs from 5 to 34 and y from 4 to 25. The clip lies inside the canvas
// with a margin on each side, so a pixel drawn just past it lands in memory the tests compare.
constexpr PixelRect Clip{5, 4, 35, 26};

struct Canvas {
    std::vector<std::uint32_t> pixels;
    Canvas() : pixels(std::size_t(Stride) * Height) {
        // Every pixel different, so a pixel set twice or in the wrong place shows.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u & 0xFFFFFFu);
    }
    std::uint32_t& At(int x, int y) { return pixels[std::size_t(y) * Stride + std::size_t(x)]; }
};

// Works on lengths without sign and adds the direction at the end, so both directions share one
// tie rule. From (10,10) to (14,11), n is 4 and d is 1: at t = 2 the remainder 2 is exactly half
// of 4, the offset goes from 0 to 1, and the pixel is (12,11).
void ReferenceLine(Canvas& c, const PixelRect& clip, PixelPoint a, PixelPoint b,
                   const RasterStyle& style) {
    const long long dx = b.x - a.x, dy = b.y - a.y;
    const long long adx = std::llabs(dx), ady = std::llabs(dy);
    const bool xMajor = adx >= ady;
    const long long n = xMajor ? adx : ady, d = xMajor ? ady : adx;
    const long long majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const long long minorDelta = xMajor ? dy : dx;
    const long long minorSign = minorDelta < 0 ? -1 : (minorDelta > 0 ? 1 : 0);
    // Stopping before n leaves out b. For a equal to b, n is 0 and the loop does not run, which
    // also avoids the division by n.
    for (long long t = 0; t < n; ++t) {
        const long long exact = d * t; // the offset across is exact / n
        long long offset = exact / n;
        if (2 * (exact % n) >= n) ++offset; // a half goes away from a
        const long long major = (xMajor ? a.x : a.y) + majorSign * t;
        const long long minor = (xMajor ? a.y : a.x) + minorSign * offset;
        const long long x = xMajor ? major : minor, y = xMajor ? minor : major;
        // Skipping a pixel still advances t, so the clipped part of a line uses up its share of
        // the dash pattern.
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        // A period of 0 means no pattern; testing it first keeps t % period from dividing by zero.
        const bool dash = style.period == 0 || style.on[std::size_t(t % style.period)];
        std::uint32_t& p = c.At(int(x), int(y));
        // The XOR flips the colour bits and leaves the top byte alone. Gaps are flipped too when
        // the style is opaque, and colour and background play no part.
        if (style.invert) {
            if (dash || style.opaque) p ^= 0x00FFFFFFu;
        } else if (dash) {
            p = style.colour;
        } else if (style.opaque) {
            p = style.background;
        }
    }
}

std::string Describe(PixelPoint a, PixelPoint b, const PixelRect& clip) {
    std::ostringstream os;
    os << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") clip " << clip.left << ","
       << clip.top << "," << clip.right << "," << clip.bottom;
    return os.str();
}

// Draws the line both ways and reports the first pixel that differs.
::testing::AssertionResult SameAsReference(PixelPoint a, PixelPoint b, const RasterStyle& style,
                                           const PixelRect& clip = Clip) {
    Canvas got, want;
    SetLinePixels(got.pixels.data(), Stride, clip, a, b, style);
    ReferenceLine(want, clip, a, b, style);
    // x runs to Stride and not to Width, so a write into the padding after a row counts as a
    // difference.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Stride; ++x)
            if (got.At(x, y) != want.At(x, y)) {
                std::ostringstream os;
                os << Describe(a, b, clip) << ": pixel " << x << "," << y << " is " << std::hex
                   << got.At(x, y) << ", expected " << want.At(x, y);
                return ::testing::AssertionFailure() << os.str();
            }
    return ::testing::AssertionSuccess();
}

const Colour Blue = MakeColour(0, 0, 255);
const Colour Yellow = MakeColour(255, 255, 0);

// The order matters: other tests take styles[0] as the solid overwriting pen and styles[2] as the
// dotted one with filled gaps.
std::vector<RasterStyle> Styles() {
    return {
        MakeRasterStyle(PenStyle::Solid, Blue, Yellow, false, true),
        MakeRasterStyle(PenStyle::Solid, Blue, Yellow, true, true),
        MakeRasterStyle(PenStyle::Dotted, Blue, Yellow, false, true),
        MakeRasterStyle(PenStyle::DashDot, Blue, Yellow, false, false),
        MakeRasterStyle(PenStyle::Dashed, Blue, Yellow, true, true),
        MakeRasterStyle(PenStyle::DashDotDot, Blue, Yellow, true, false),
    };
}

// Six starts times 51 rows times 65 columns make 19890 lines. The style changes with every line,
// and as 65 is no multiple of 6, a column meets another style in the next row.
TEST(LineRasterTest, EveryDirectionFromPointsInsideOnAndOutsideTheClip) {
    // Ends all around the clip: every octant, every slope up to the grid's
    // size, lines inside, crossing the clip and missing it.
    const PixelPoint starts[] = {{20, 15}, {5, 4}, {34, 25}, {0, 0}, {39, 12}, {-3, 28}};
    const auto styles = Styles();
    int index = 0;
    for (const PixelPoint a : starts)
        for (int y = -10; y <= 40; ++y)
            for (int x = -12; x <= 52; ++x) {
                const RasterStyle& style = styles[std::size_t(index++) % styles.size()];
                ASSERT_TRUE(SameAsReference(a, {x, y}, style));
            }
}

TEST(LineRasterTest, RandomLinesAndClipsIncludingFarEnds) {
    std::mt19937 random(20240611);
    auto in = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const auto styles = Styles();
    for (int i = 0; i < 20000; ++i) {
        const int reach = i % 10 == 0 ? 3000 : 60;
        const PixelPoint a{in(-reach, reach), in(-reach, reach)};
        const PixelPoint b{in(-reach, reach), in(-reach, reach)};
        const int left = in(0, Width - 1), top = in(0, Height - 1);
        // left is at most Width - 1, so left + 1 is a valid lower bound, and the clip is at least
        // one pixel wide and stays in the canvas. The height works the same way.
        const PixelRect clip{left, top, in(left + 1, Width), in(top + 1, Height)};
        ASSERT_TRUE(SameAsReference(a, b, styles[std::size_t(i) % styles.size()], clip));
    }
    // Ends near the limit, crossing the clip at a shallow slope.
    const RasterStyle solid = styles[0];
    // The clip is reached about halfway, after roughly RasterLimit steps, so an error that builds
    // up per step would show here.
    ASSERT_TRUE(SameAsReference({-RasterLimit, 3}, {RasterLimit, 24}, solid));
    ASSERT_TRUE(
        SameAsReference({RasterLimit, -RasterLimit + 7}, {-RasterLimit, RasterLimit}, solid));
    ASSERT_TRUE(SameAsReference({21, -RasterLimit}, {9, RasterLimit}, styles[2]));
}

// Pixels worked out by hand: the tie rule, the left-out end, the axes and
// the diagonals in both directions.
TEST(LineRasterTest, KnownLinesLeaveOutTheEndAndRoundHalvesAwayFromTheStart) {
    struct Case {
        PixelPoint a, b;
        std::vector<PixelPoint> pixels;
    };
    // A line drawn backwards is not the same set of pixels. Besides the other end being left out,
    // the tie moves: (10,10) to (14,11) has (12,11) in the middle, while (14,11) to (10,10) has
    // (12,10).
    const Case cases[] = {
        {{10, 10}, {10, 10}, {}},
        {{10, 10}, {11, 10}, {{10, 10}}},
        {{10, 10}, {14, 10}, {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
        {{14, 10}, {10, 10}, {{14, 10}, {13, 10}, {12, 10}, {11, 10}}},
        {{10, 13}, {10, 9}, {{10, 13}, {10, 12}, {10, 11}, {10, 10}}},
        {{10, 10}, {13, 13}, {{10, 10}, {11, 11}, {12, 12}}},
        {{13, 10}, {10, 13}, {{13, 10}, {12, 11}, {11, 12}}},
        {{13, 13}, {10, 10}, {{13, 13}, {12, 12}, {11, 11}}},
        // Halves: 1/4, 2/4 (a tie), 3/4 of a pixel across.
        {{10, 10}, {14, 11}, {{10, 10}, {11, 10}, {12, 11}, {13, 11}}},
        {{14, 11}, {10, 10}, {{14, 11}, {13, 11}, {12, 10}, {11, 10}}},
        {{10, 10}, {11, 12}, {{10, 10}, {11, 11}}},
        {{11, 12}, {10, 10}, {{11, 12}, {10, 11}}},
        {{10, 10}, {12, 11}, {{10, 10}, {11, 11}}},
        {{12, 11}, {10, 10}, {{12, 11}, {11, 10}}},
    };
    const RasterStyle style = MakeRasterStyle(PenStyle::Solid, Blue, Yellow, false, true);
    for (const Case& c : cases) {
        Canvas canvas, expected;
        for (const PixelPoint p : c.pixels)
            expected.At(p.x, p.y) = style.colour;
        SetLinePixels(canvas.pixels.data(), Stride, Clip, c.a, c.b, style);
        EXPECT_EQ(canvas.pixels, expected.pixels) << Describe(c.a, c.b, Clip);
        // Ties the reference to the hand-worked pixels, so the large sweeps that compare with it
        // rest on more than its own arithmetic.
        EXPECT_TRUE(SameAsReference(c.a, c.b, style)) << Describe(c.a, c.b, Clip);
    }
}

TEST(LineRasterTest, DashPatternsStartAtTheLinesFirstPixelAndFillGapsWhenOpaque) {
    struct Case {
        PenStyle pen;
        bool invert, opaque;
        const char* expected; // per pixel from x = 6: D dash, G gap colour, I inverted, . untouched
    };
    const Case cases[] = {
        {PenStyle::Dotted, false, true, "DDDGGGDDDGGGDDDG"},
        {PenStyle::Dotted, false, false, "DDD...DDD...DDD."},
        {PenStyle::Dotted, true, false, "III...III...III."},
        {PenStyle::Dotted, true, true, "IIIIIIIIIIIIIIII"},
        {PenStyle::DashDot, false, true, "DDDDDDDDDGGGGGGD"},
        {PenStyle::Solid, false, false, "DDDDDDDDDDDDDDDD"},
    };
    for (const Case& c : cases) {
        const RasterStyle style = MakeRasterStyle(c.pen, Blue, Yellow, c.invert, c.opaque);
        // Starts left of the clip: the pattern counts from the line's start.
        for (const int startX : {6, 2}) {
            Canvas canvas;
            const Canvas before;
            SetLinePixels(canvas.pixels.data(), Stride, Clip, {startX, 8}, {startX + 16, 8}, style);
            // The expected string is indexed by step, not by x. From startX = 2 the first three
            // steps are left of the clip, and x = 5 is step 3, a gap in the dotted rows.
            for (int i = 0; i < 16; ++i) {
                const int x = startX + i;
                const std::uint32_t was = before.pixels[std::size_t(8 * Stride + x)];
                std::uint32_t want = was;
                if (x >= Clip.left) switch (c.expected[i]) {
                    case 'D':
                        want = style.colour;
                        break;
                    case 'G':
                        want = style.background;
                        break;
                    case 'I':
                        want = was ^ 0x00FFFFFFu;
                        break;
                    default:
                        break;
                    }
                EXPECT_EQ(canvas.At(x, 8), want) << int(c.pen) << " from " << startX << " at " << x;
            }
        }
    }
}

// Each segment leaves out its end and the next one starts there, so a joint is not flipped by
// both. Where segments cross, a pixel may be flipped several times in a pass, but two equal passes
// add up to an even number of flips.
TEST(LineRasterTest, InvertedChainDrawnTwiceRestoresEveryPixel) {
    const PixelPoint chain[] = {{3, 3}, {30, 9}, {12, 27}, {12, 2}, {37, 28}, {1, 20}, {3, 3}};
    for (const bool opaque : {true, false}) {
        const RasterStyle style = MakeRasterStyle(PenStyle::DashDot, Blue, Yellow, true, opaque);
        Canvas canvas;
        const Canvas original;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 1; i < std::size(chain); ++i)
                SetLinePixels(canvas.pixels.data(), Stride, Clip, chain[i - 1], chain[i], style);
            // Without this a rasteriser that draws nothing would pass.
            if (pass == 0) EXPECT_NE(canvas.pixels, original.pixels);
        }
        EXPECT_EQ(canvas.pixels, original.pixels) << opaque;
    }
}

TEST(LineRasterTest, StylesOfThePens) {
    struct Case {
        PenStyle pen;
        int period;
        // Run lengths alternate dash and gap, beginning with a dash, and add up to the period: 9 +
        // 6 + 3 + 6 = 24.
        std::vector<int> runs;
    };
    const Case cases[] = {
        {PenStyle::Solid, 0, {}},
        {PenStyle::Invisible, 0, {}},
        {PenStyle::Dashed, 24, {18, 6}},
        {PenStyle::Dotted, 6, {3, 3}},
        {PenStyle::DashDot, 24, {9, 6, 3, 6}},
        {PenStyle::DashDotDot, 24, {9, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        const RasterStyle s =
            MakeRasterStyle(c.pen, MakeColour(1, 2, 3), MakeColour(4, 5, 6), true, false);
        EXPECT_EQ(s.colour, 0xFF010203u);
        EXPECT_EQ(s.background, 0xFF040506u);
        EXPECT_TRUE(s.invert);
        EXPECT_FALSE(s.opaque);
        EXPECT_EQ(DashPattern(c.pen), c.runs) << int(c.pen);
        // Fatal, because the loop below reads s.on up to the sum of the runs, which is the period.
        ASSERT_EQ(s.period, c.period) << int(c.pen);
        int t = 0;
        for (std::size_t run = 0; run < c.runs.size(); ++run)
            for (int k = 0; k < c.runs[run]; ++k, ++t)
                EXPECT_EQ(s.on[std::size_t(t)], run % 2 == 0) << int(c.pen) << " step " << t;
    }
}

} // namespace
} // namespace orvanex
