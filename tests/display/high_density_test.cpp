// The back buffer of a screen with more device pixels than logical ones:
// whatever is drawn straight across covers exactly the device pixels of its
// units (the picture at ratio 1, each pixel a block), inverted drawing still
// touches each device pixel once, and curves are drawn at the device's
// resolution instead of in steps of a whole unit.

#include "display/graph_view.h"
#include "model/current_program.h"
#include "platform/qt/qt_surface.h"
#include "tests/display/sample_trace.h"
#include "tests/platform/qt_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

constexpr Colour White = MakeColour(255, 255, 255);
constexpr Colour Blue = MakeColour(0, 0, 255);

// Fills, outlines, lines forward and back, styled pens, an inverted cross
// and band: everything but text and curves.
void Scene(Surface& s) {
    for (int i = 0; i < 8; ++i)
        s.FillRect({i * 25, 0, i * 25 + 25, 150}, {MakeColour(i * 30, 200 - i * 20, 90)});
    s.SelectPen({PenStyle::Solid, 1, Blue});
    s.SelectBrush({MakeColour(250, 250, 0)});
    s.Rectangle({20, 20, 90, 70});
    s.MoveTo(10, 100);
    s.LineTo(180, 100);
    s.LineTo(180, 10);
    s.LineTo(5, 10);
    s.LineTo(5, 140);
    for (PenStyle style : {PenStyle::Dotted, PenStyle::Dashed, PenStyle::DashDot}) {
        s.SelectPen({style, 1, MakeColour(0, 0, 0)});
        s.MoveTo(100, 30 + 10 * int(style));
        s.LineTo(195, 30 + 10 * int(style));
    }
    s.SetClipRect({30, 30, 170, 130});
    s.SetDrawMode(DrawMode::Invert);
    s.SelectPen({PenStyle::Solid, 1, MakeColour(0, 0, 0)});
    s.MoveTo(90, 80);
    s.LineTo(111, 80);
    s.MoveTo(100, 91);
    s.LineTo(100, 70);
    s.InvertRect({40, 110, 160, 125});
    s.SetDrawMode(DrawMode::Copy);
    s.ClearClip();
}

QImage Drawn(double ratio, void (*draw)(Surface&)) {
    BackBuffer buffer;
    buffer.SetFillColour(White);
    buffer.Resize(200, 150, ratio);
    {
        auto s = buffer.CreateSurface();
        SurfaceBatch batch(*s);
        draw(*s);
    }
    return buffer.Snapshot();
}

TEST(HighDensity, StraightDrawingCoversTheBlocksOfItsUnits) {
    const QImage one = Drawn(1, Scene);
    for (int ratio : {2, 3}) {
        SCOPED_TRACE(ratio);
        QImage dense = Drawn(ratio, Scene);
        ASSERT_EQ(dense.size(), QSize(200 * ratio, 150 * ratio));
        EXPECT_EQ(dense.devicePixelRatio(), ratio);
        dense.setDevicePixelRatio(1);
        const QImage blocks =
            one.scaled(200 * ratio, 150 * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        int differ = 0;
        for (int y = 0; y < dense.height(); ++y)
            for (int x = 0; x < dense.width(); ++x)
                differ += dense.pixel(x, y) != blocks.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST(HighDensity, InvertedDrawingTwiceRestoresEveryDevicePixel) {
    for (double ratio : {2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        BackBuffer buffer;
        buffer.Resize(200, 150, ratio);
        {
            auto s = buffer.CreateSurface();
            for (int i = 0; i < 8; ++i)
                s->FillRect({i * 25, 0, i * 25 + 25, 150}, {MakeColour(i * 30, 90, 200 - i * 20)});
        }
        const QImage before = buffer.Snapshot();
        auto crosses = [&] {
            auto s = buffer.CreateSurface();
            s->SetDrawMode(DrawMode::Invert);
            for (int k = 0; k < 5; ++k) {
                const int x = 30 + 31 * k, y = 20 + 23 * k;
                s->MoveTo(x - 10, y);
                s->LineTo(x + 11, y);
                s->MoveTo(x, y + 11);
                s->LineTo(x, y - 10);
                s->LineToFine(x + 7.3, y - 2.6); // a fine line too
            }
            s->InvertRect({12, 14, 150, 97});
        };
        crosses();
        EXPECT_NE(buffer.Snapshot(), before);
        crosses();
        EXPECT_EQ(buffer.Snapshot(), before);
    }
}

// The top device row of a colour in each device column.
std::map<int, int> Tops(const QImage& image, Colour c) {
    std::map<int, int> tops;
    const QRgb want = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == want) {
                tops[x] = y;
                break;
            }
    return tops;
}

TEST(HighDensity, CurvesAreDrawnAtTheDevicesResolution) {
    auto diagonal = [](Surface& s) {
        s.SelectPen({PenStyle::Solid, 1, Blue});
        s.MoveToFine(10.25, 10.0);
        for (int k = 1; k <= 40; ++k)
            s.LineToFine(10.25 + 4.3 * k, 10.0 + 0.031 * k * k);
    };
    QImage dense = Drawn(2, diagonal);
    dense.setDevicePixelRatio(1);
    const std::map<int, int> tops = Tops(dense, Blue);
    ASSERT_GT(tops.size(), 300u);
    // Never a step of two device pixels from one column to the next, and
    // tops on odd rows as well as even ones: no staircase of whole units.
    int odd = 0, previous = -1, biggest = 0;
    for (auto [x, y] : tops) {
        if (previous >= 0) biggest = std::max(biggest, y - previous);
        previous = y;
        odd += y % 2;
    }
    EXPECT_LE(biggest, 1);
    EXPECT_GT(odd, 20);
    // Two device pixels thick, as a unit is wide.
    const int x = tops.begin()->first + 40;
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(dense.pixel(x, tops.at(x) + 1), blue);
    EXPECT_NE(dense.pixel(x, tops.at(x) + 2), blue);
    // At ratio 1 the same calls draw what the whole-unit ones do.
    auto whole = [](Surface& s) {
        s.SelectPen({PenStyle::Solid, 1, Blue});
        s.MoveTo(RoundUnit(10.25), 10);
        for (int k = 1; k <= 40; ++k)
            s.LineTo(RoundUnit(10.25 + 4.3 * k), RoundUnit(10.0 + 0.031 * k * k));
    };
    EXPECT_EQ(Drawn(1, diagonal), Drawn(1, whole));
}

TEST(HighDensity, TheGraphsDataLineFollowsTheDevicePixels) {
    Document doc;
    ResetToDefaults(doc);
    ParseAxes(doc);
    CompileProgram(doc);
    doc.Data = sample::RampTrace(1600, 16.0);
    GraphViewState view;
    LayoutPlotRect(view, 600, 400);
    CreateGraphTools(view, doc.Config.Graph);
    auto paint = [&](double ratio) {
        BackBuffer buffer;
        buffer.Resize(600, 400, ratio);
        {
            auto s = buffer.CreateSurface();
            PaintGraph(view, doc, *s, WindowGraphFrame(view.PlotRect));
        }
        QImage image = buffer.Snapshot();
        image.setDevicePixelRatio(1);
        return image;
    };
    const QImage one = paint(1), two = paint(2);
    // The frame's corner where the geometry says, a block at ratio 2.
    const PlotRectangle& r = view.PlotRect;
    for (int dy : {0, 1})
        for (int dx : {0, 1})
            EXPECT_EQ(two.pixel(2 * r.Left + dx, 2 * r.Top + dy), one.pixel(r.Left, r.Top));
    int odd = 0;
    for (auto [x, y] : Tops(two, doc.Config.Graph.DataLineColour))
        odd += y % 2;
    EXPECT_GT(odd, 50);
}

} // namespace
} // namespace orvanex
