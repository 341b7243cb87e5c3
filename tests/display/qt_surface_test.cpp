// The Qt surface: pixel conventions on the back buffer, inversion, the graph
// where its geometry says, drawing from another thread, printing devices.

#include "display/graph_view.h"
#include "platform/qt/qt_surface.h"
#include "tests/support/recording_surface.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace orvanex {
namespace {

// Qt needs its application object for fonts and palettes.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QGuiApplication takes argc by reference and needs it and argv for its whole life, so
        // these must outlast SetUp.
        static int argc = 1;
        static char name[] = "display_qt_surface_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QGuiApplication* app_ = nullptr;
};
// Registration has to happen before the tests are run, which a namespace-scope initialiser ensures
// without a main function here. GoogleTest takes ownership of the environment, so nothing deletes
// it in this file.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Fails a test when Qt complains (for example about two painters on one
// device).
class QtWarnings {
public:
    // Starts from an empty list, so a test does not inherit messages from the one before.
    QtWarnings() {
        messages().clear();
        // Qt takes a plain function pointer, so the lambda cannot capture this object. That is why
        // the messages go to a static list. Debug and info messages are dropped, the rest are
        // kept.
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg && type != QtInfoMsg)
                    messages().push_back(text.toStdString());
            });
    }
    // Puts the earlier handler back, so instances must end in the reverse order of their creation.
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> m;
        return m;
    }

private:
    QtMessageHandler previous_;
};

// Drops alpha and converts to the program's own colour type, so pixels compare directly with the
// constants below.
Colour At(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return MakeColour(qRed(p), qGreen(p), qBlue(p));
}

constexpr Colour White = MakeColour(255, 255, 255);
constexpr Colour Black = MakeColour(0, 0, 0);
constexpr Colour Red = MakeColour(255, 0, 0);
constexpr Colour Green = MakeColour(0, 255, 0);
constexpr Colour Blue = MakeColour(0, 0, 255);

class BackBufferTest : public ::testing::Test {
protected:
    BackBufferTest() {
        // The fill colour comes first because Resize paints the new pixels with it.
        buffer.SetFillColour(White);
        buffer.Resize(200, 150);
    }
    BackBuffer buffer;
    // Members are built before the constructor's body runs, so complaints from Resize are recorded
    // too.
    QtWarnings warnings;
};

// The horizontal arm runs to the right and the vertical one upwards, each without its end pixel.
// Around (100, 75) that is x 90 to 109 and y 85 down to 66. The centre lies on both arms.
void Cross(Surface& s, int x, int y) {
    s.MoveTo(x - 10, y);
    s.LineTo(x + 10, y);
    s.MoveTo(x, y + 10);
    s.LineTo(x, y - 10);
}

TEST_F(BackBufferTest, CrossDrawnTwiceWithInversionRestoresEveryPixel) {
    {
        auto s = buffer.CreateSurface();
        // Something to invert: stripes of colour and a few lines.
        for (int i = 0; i < 10; ++i)
            s->FillRect({i * 20, 0, i * 20 + 20, 150}, {MakeColour(i * 25, 200 - i * 20, 90)});
        s->SelectPen({PenStyle::Solid, 1, Blue});
        s->MoveTo(0, 0);
        s->LineTo(199, 149);
    }
    const QImage before = buffer.Snapshot();
    const PixelPoint centres[] = {{100, 75}, {55, 45}, {148, 108}, {60, 100}};
    // A new surface for each pass means the second one can undo the first only through the pixels,
    // not through state left in a surface.
    auto drawCrosses = [&] {
        auto s = buffer.CreateSurface();
        s->SetDrawMode(DrawMode::Invert);
        // The first cross lies wholly inside the clip. The others are cut: the one at (55, 45) on
        // the left and top, the one at (148, 108) on the right and bottom, the one at (60, 100) at
        // its start pixel on row 110.
        s->SetClipRect({50, 40, 150, 110});
        for (const auto& c : centres)
            Cross(*s, c.x, c.y);
    };

    drawCrosses();
    const QImage once = buffer.Snapshot();
    // Start pixels inverted, end pixels left alone, nothing outside the clip.
    auto inverted = [&](int x, int y) { return At(once, x, y) == (At(before, x, y) ^ 0xFFFFFFu); };
    EXPECT_TRUE(inverted(90, 75));
    EXPECT_TRUE(inverted(109, 75));
    EXPECT_FALSE(inverted(110, 75));
    EXPECT_TRUE(inverted(100, 85));
    EXPECT_FALSE(inverted(100, 65));
    EXPECT_FALSE(inverted(100, 75)); // both lines cross here
    EXPECT_FALSE(inverted(45, 45));  // left of the clip
    EXPECT_TRUE(inverted(149, 108));
    EXPECT_FALSE(inverted(150, 108)); // the clip's right edge is outside
    EXPECT_FALSE(inverted(60, 110));  // so is its bottom edge

    drawCrosses();
    // Inverting the same pixels a second time gives the old values back, provided both passes
    // cover exactly the same ones.
    EXPECT_EQ(buffer.Snapshot(), before);
}

TEST_F(BackBufferTest, InvertedRectanglesAndLinesRestoreTheBand) {
    {
        auto s = buffer.CreateSurface();
        s->FillRect({0, 0, 200, 150}, {MakeColour(10, 120, 240)});
        s->FillRect({30, 30, 90, 80}, {MakeColour(250, 250, 0)});
    }
    const QImage before = buffer.Snapshot();
    // A rubber band pulled in three steps: each step removes the last band.
    const PixelRect steps[] = {{40, 40, 41, 41}, {40, 40, 120, 90}, {40, 40, 60, 130}};
    auto s = buffer.CreateSurface();
    s->SetClipRect({20, 20, 180, 120});
    s->InvertRect(steps[0]);
    // For i = 1 the one-pixel band is removed and the second drawn; for i = 2 the second is
    // removed and the third drawn. Only the third is then left inverted.
    for (int i = 1; i < 3; ++i) {
        s->InvertRect(steps[i - 1]);
        s->InvertRect(steps[i]);
    }
    const QImage banded = buffer.Snapshot();
    EXPECT_EQ(At(banded, 45, 100), At(before, 45, 100) ^ 0xFFFFFFu);
    EXPECT_EQ(At(banded, 45, 125), At(before, 45, 125)); // clipped away
    EXPECT_EQ(At(banded, 100, 60), At(before, 100, 60)); // earlier band removed
    // Removing the remaining band must bring back the whole picture, including the pixels next to
    // the clip's edges.
    s->InvertRect(steps[2]);
    EXPECT_EQ(buffer.Snapshot(), before);
}

TEST_F(BackBufferTest, LinesLeaveOutTheirEndPixelAndRectanglesTheirRightAndBottom) {
    auto s = buffer.CreateSurface();
    s->SelectPen({PenStyle::Solid, 1, Black});
    s->SelectBrush({Red});
    // The outline takes columns 10 and 19 and rows 10 and 15, since right 20 and bottom 16 are
    // outside. The brush fills what lies between.
    s->Rectangle({10, 10, 20, 16});
    s->MoveTo(30, 5);
    s->LineTo(40, 5);
    // Continues from (40, 5), where the last LineTo left the position. The first line did not
    // paint that pixel, so this one has to, and it covers rows 5 to 11.
    s->LineTo(40, 12);
    s.reset();

    const QImage img = buffer.Snapshot();
    for (int x = 10; x <= 19; ++x) {
        EXPECT_EQ(At(img, x, 10), Black) << x;
        EXPECT_EQ(At(img, x, 15), Black) << x;
    }
    for (int y = 10; y <= 15; ++y) {
        EXPECT_EQ(At(img, 10, y), Black) << y;
        EXPECT_EQ(At(img, 19, y), Black) << y;
    }
    EXPECT_EQ(At(img, 11, 11), Red);
    EXPECT_EQ(At(img, 18, 14), Red);
    EXPECT_EQ(At(img, 20, 12), White);
    EXPECT_EQ(At(img, 15, 16), White);

    EXPECT_EQ(At(img, 30, 5), Black);
    EXPECT_EQ(At(img, 40, 5), Black); // start of the second line
    EXPECT_EQ(At(img, 40, 11), Black);
    EXPECT_EQ(At(img, 40, 12), White);
    EXPECT_EQ(At(img, 29, 5), White);
}

// Draws the same line with and without a clip and compares pixel by pixel. Shortening a line to
// its clip before drawing could round it onto other pixels, or restart a dotted pattern at the
// clip's edge.
TEST(ClippedLineTest, ClippingKeepsEveryPixelOfTheWholeLine) {
    QtWarnings warnings;
    BackBuffer whole, clipped;
    for (BackBuffer* b : {&whole, &clipped}) {
        b->SetFillColour(White);
        b->Resize(400, 300);
    }
    // A fixed seed and a generator of its own make the lines repeatable from run to run.
    std::uint32_t seed = 7;
    auto next = [&seed](int range) {
        // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after
        // short cycles, so the next line drops eight of them.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % std::uint32_t(range));
    };
    for (int i = 0; i < 150; ++i) {
        const QPoint a(next(400), next(300)), b(next(400), next(300));
        const int l = next(300), t = next(200);
        // The clip is at least one pixel wide and high and stays inside the picture: at most 299 +
        // 1 + 99 = 399 on the right and 199 + 1 + 99 = 299 at the bottom.
        const PixelRect clip{l, t, l + 1 + next(100), t + 1 + next(100)};
        for (BackBuffer* buffer : {&whole, &clipped}) {
            auto s = buffer->CreateSurface();
            // Has to come before SetClipRect. With the clip set, it would leave the previous
            // turn's line standing outside the new clip.
            s->FillRect({0, 0, 400, 300}, {White});
            // Every third line is dotted, so the phase of the pattern is compared as well as the
            // path.
            s->SelectPen({i % 3 ? PenStyle::Solid : PenStyle::Dotted, 1, Blue});
            s->SetBackgroundColour(Green);
            if (buffer == &clipped) s->SetClipRect(clip);
            s->MoveTo(a.x(), a.y());
            s->LineTo(b.x(), b.y());
        }
        const QImage w = whole.Snapshot(), c = clipped.Snapshot();
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const Colour expected = clip.Contains(x, y) ? At(w, x, y) : White;
                // Stops at the first wrong pixel; one bad line could otherwise report thousands of
                // them.
                ASSERT_EQ(At(c, x, y), expected) << "line " << i << " at " << x << "," << y;
            }
    }
}

TEST_F(BackBufferTest, StyledPensFillTheirGapsWithTheBackgroundColour) {
    auto s = buffer.CreateSurface();
    // The first two lines use the surface's initial background mode, which must be opaque for the
    // gaps to turn green.
    s->SetBackgroundColour(Green);
    s->SelectPen({PenStyle::Dotted, 1, Red});
    s->MoveTo(0, 10);
    // 24 pixels hold four periods of three on and three off. The dashed line below needs 48 for
    // two periods of 18 on and 6 off.
    s->LineTo(24, 10);
    s->SelectPen({PenStyle::Dashed, 1, Red});
    s->MoveTo(0, 20);
    s->LineTo(48, 20);
    s->SetBackgroundMode(BackgroundMode::Transparent);
    s->SelectPen({PenStyle::Dotted, 1, Red});
    s->MoveTo(0, 30);
    s->LineTo(24, 30);
    s->SelectPen({PenStyle::Invisible, 1, Red});
    s->MoveTo(0, 40);
    s->LineTo(24, 40);
    s->SelectPen({PenStyle::Dotted, 2, Blue}); // wide pens draw solid
    s->MoveTo(0, 50);
    s->LineTo(24, 50);
    s.reset();

    const QImage img = buffer.Snapshot();
    std::string dotted, dashed, transparent, invisible;
    for (int x = 0; x < 24; ++x) {
        // A '?' marks a colour that is neither pen nor gap, so a blended pixel shows up in the
        // compared string.
        dotted += At(img, x, 10) == Red ? 'R' : At(img, x, 10) == Green ? 'g' : '?';
        transparent += At(img, x, 30) == Red ? 'R' : At(img, x, 30) == White ? '.' : '?';
        invisible += At(img, x, 40) == White ? '.' : '?';
    }
    for (int x = 0; x < 48; ++x)
        dashed += At(img, x, 20) == Red ? 'R' : At(img, x, 20) == Green ? 'g' : '?';
    EXPECT_EQ(dotted, "RRRgggRRRgggRRRgggRRRggg");
    EXPECT_EQ(dashed, std::string(18, 'R') + std::string(6, 'g') + std::string(18, 'R') +
                          std::string(6, 'g'));
    EXPECT_EQ(transparent, "RRR...RRR...RRR...RRR...");
    EXPECT_EQ(invisible, std::string(24, '.'));
    // Counts blue pixels down one column, since the test fixes the thickness of 2 but not which
    // rows around y = 50 it takes.
    int wide = 0;
    for (int y = 47; y <= 53; ++y)
        wide += At(img, 12, y) == Blue;
    EXPECT_EQ(wide, 2);
    EXPECT_EQ(At(img, 4, 50), At(img, 5, 50)); // no gaps
}

TEST_F(BackBufferTest, OpaqueTextFillsOnlyItsCellsAndStaysInItsRectangle) {
    auto s = buffer.CreateSurface();
    s->SetBackgroundColour(Green);
    s->SetTextColour(Black);
    // The expected edges below are worked out from this measured size, so the test does not depend
    // on the font in use.
    const PixelSize extent = s->TextExtent("ab");
    ASSERT_GT(extent.width, 0);
    ASSERT_GT(extent.height, 0);
    EXPECT_EQ(s->LineHeight(), extent.height);
    TextFormat right;
    right.horizontal = HAlign::Right;
    // Right alignment puts the cells in columns 110 - extent.width to 109. The pixel just left of
    // them and column 110 must stay white.
    s->DrawText({10, 10, 110, 50}, "ab", right);
    // Much too long for its rectangle: cut at the edges.
    s->DrawText({20, 70, 60, 75}, "a label far longer than its rectangle", TextFormat{});
    s.reset();

    const QImage img = buffer.Snapshot();
    EXPECT_EQ(At(img, 110 - extent.width - 1, 12), White);
    EXPECT_NE(At(img, 110 - extent.width, 10), White);
    EXPECT_NE(At(img, 109, 10), White);
    EXPECT_EQ(At(img, 110, 12), White);
    EXPECT_EQ(At(img, 60, 10 + extent.height), White);
    // Searches a band around the 40 by 5 rectangle, so text spilling over any of its four edges is
    // found.
    for (int y = 60; y < 90; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool inside = x >= 20 && x < 60 && y >= 70 && y < 75;
            if (!inside) {
                ASSERT_EQ(At(img, x, y), White) << x << "," << y;
            }
        }
    EXPECT_NE(At(img, 20, 70), White);
}

// QRect's right() and bottom() are the last pixels inside it, hence the <= in both loops. The area
// must lie within the image, and anything not white counts as ink.
bool AnyInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (At(image, x, y) != White) return true;
    return false;
}

TEST_F(BackBufferTest, MultiLineTextBreaksAtLineEndsAndExpandsTabs) {
    auto s = buffer.CreateSurface();
    // With an opaque background the filled cells could count as ink, and AnyInk could not tell
    // them from letters.
    s->SetBackgroundMode(BackgroundMode::Transparent);
    const int line = s->LineHeight();
    const int tab = 10 * s->AverageCharWidth();
    ASSERT_LT(tab + 20, 200);
    TextFormat f;
    f.singleLine = false;
    f.tabStopChars = 10;
    f.clip = false;
    s->DrawText({0, 0, 200, 150}, "x\r\n\ty\r\nz", f);
    s.reset();
    const QImage img = buffer.Snapshot();
    EXPECT_TRUE(AnyInk(img, QRect(0, 0, tab, line)));     // line 1 at the left
    EXPECT_FALSE(AnyInk(img, QRect(0, line, tab, line))); // line 2 starts at the tab stop
    EXPECT_TRUE(AnyInk(img, QRect(tab, line, 20, line)));
    EXPECT_TRUE(AnyInk(img, QRect(0, 2 * line, tab, line))); // line 3
    // Nothing may follow the third line. If \r and \n each broke the line, the z would end up
    // lower down.
    EXPECT_FALSE(AnyInk(img, QRect(0, 3 * line, 200, 150 - 3 * line)));
}

TEST_F(BackBufferTest, ResizeKeepsThePictureAndFillsTheNewPart) {
    auto s = buffer.CreateSurface();
    s->FillRect({0, 0, 200, 150}, {Red});
    // The new colour must affect only pixels the resize adds: column 199 stays red while column
    // 200 turns blue.
    buffer.SetFillColour(Blue);
    // Wider but lower, so one call tests both growing and cutting off.
    buffer.Resize(300, 100);
    EXPECT_EQ(buffer.Size(), (PixelSize{300, 100}));
    // The surface outlives the resize and draws on the new picture.
    s->FillRect({250, 0, 260, 10}, {Green});
    s.reset();
    const QImage img = buffer.Snapshot();
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(At(img, 199, 99), Red);
    EXPECT_EQ(At(img, 200, 50), Blue);
    EXPECT_EQ(At(img, 255, 5), Green);
    EXPECT_TRUE(warnings.messages().empty());
}

// Qt allows one active painter on a device at a time, so both surfaces have to work through shared
// access to the buffer. A second painter would bring a warning, which the last check catches.
TEST_F(BackBufferTest, TwoSurfacesOfOneThreadShareTheBuffer) {
    auto first = buffer.CreateSurface();
    auto second = buffer.CreateSurface();
    first->BeginBatch();
    first->FillRect({0, 0, 50, 50}, {Red});
    second->FillRect({50, 0, 100, 50}, {Green}); // while the first has its batch open
    // Goes back to the first surface, whose batch must have survived the other one's drawing.
    first->FillRect({100, 0, 150, 50}, {Blue});
    first->EndBatch();
    first.reset();
    second.reset();
    const QImage img = buffer.Snapshot();
    EXPECT_EQ(At(img, 10, 10), Red);
    EXPECT_EQ(At(img, 60, 10), Green);
    EXPECT_EQ(At(img, 110, 10), Blue);
    // The streamed front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST_F(BackBufferTest, DirectPaintingWaitsForNoOpenSurfaceOfTheThread) {
    auto s = buffer.CreateSurface();
    s->BeginBatch();
    s->FillRect({0, 0, 50, 50}, {Red});
    // Runs on the thread that holds the open batch. Waiting here for the batch to end would block
    // for ever, as EndBatch comes later on this same thread.
    buffer.PaintDirectly([](QPainter& p) { p.fillRect(QRect(50, 0, 50, 50), QColor(0, 255, 0)); });
    s->FillRect({100, 0, 150, 50}, {Blue});
    s->EndBatch();
    s.reset();
    const QImage img = buffer.Snapshot();
    EXPECT_EQ(At(img, 10, 10), Red);
    EXPECT_EQ(At(img, 60, 10), Green);
    EXPECT_EQ(At(img, 110, 10), Blue);
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

// Drawing outside a batch reports at once, while a batch reports once when it closes, however much
// was drawn in it.
TEST_F(BackBufferTest, TellsTheWindowWhenDrawingReachedTheBuffer) {
    std::atomic<int> changes{0};
    buffer.SetChangedHandler([&] { ++changes; });
    auto s = buffer.CreateSurface();
    s->MoveTo(0, 0);
    s->LineTo(10, 10); // unbatched: shows at once
    EXPECT_EQ(changes, 1);
    {
        // The batch ends with this block. Its 50 lines and one rectangle must raise the count by
        // one, from 1 to 2, and not before the closing brace.
        SurfaceBatch batch(*s);
        for (int i = 0; i < 50; ++i)
            s->LineTo(i * 3, (i * 7) % 150);
        s->FillRect({0, 0, 5, 5}, {Red});
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(changes, 2);
    s->SelectPen({PenStyle::Solid, 1, Red}); // no drawing, no change
    EXPECT_EQ(changes, 2);
}

// One thread draws batches that begin red and end green or blue, while the other keeps copying the
// buffer. A red corner in a copy would mean that it was taken in the middle of a batch.
TEST_F(BackBufferTest, WindowNeverShowsHalfABatchDrawnOnAnotherThread) {
    std::atomic<bool> done{false};
    std::thread painter([&] {
        auto s = buffer.CreateSurface();
        for (int i = 0; i < 200; ++i) {
            SurfaceBatch batch(*s);
            s->FillRect({0, 0, 200, 150}, {Red}); // always covered again below
            s->SelectPen({PenStyle::Solid, 1, Black});
            for (int k = 0; k < 40; ++k) {
                s->MoveTo(0, k);
                s->LineTo(200, 149 - k);
            }
            s->FillRect({0, 0, 200, 150}, {i % 2 ? Green : Blue});
        }
        // Unbatched lines, one by one, as a measurement draws them.
        s->SelectPen({PenStyle::Solid, 1, Black});
        s->MoveTo(0, 75);
        // Each short line starts on the pixel the previous one left out, so the chain has no
        // holes. The rows run from 75 to 81.
        for (int x = 1; x < 200; ++x)
            s->LineTo(x, 75 + (x % 7));
        // Set after the unbatched lines, so the other thread goes on presenting while they are
        // drawn.
        done = true;
    });
    int halfDrawn = 0, looks = 0;
    QImage window(200, 150, QImage::Format_RGB32);
    while (!done) {
        {
            // The inner block ends this painter before the pixel is read.
            QPainter p(&window);
            buffer.Present(p, QRect());
        }
        ++looks;
        if (At(window, 199, 149) == Red) ++halfDrawn;
    }
    // The thread uses the buffer and the local flag, so it must have ended before the final
    // snapshot and before either goes away.
    painter.join();
    EXPECT_EQ(halfDrawn, 0) << "of " << looks;
    const QImage img = buffer.Snapshot();
    int black = 0;
    // At x = 100 the line is at 75 + 100 % 7 = 77, which lies within the rows searched.
    for (int y = 75; y <= 82; ++y)
        black += At(img, 100, y) == Black;
    EXPECT_GT(black, 0);
    EXPECT_TRUE(warnings.messages().empty());
}

// --- the graph on real pixels ----------------------------------------------

class GraphPixelTest : public ::testing::Test {
protected:
    GraphPixelTest() {
        ResetToDefaults(doc);
        ParseAxes(doc);
        doc.Program.Count = 0;   // keep the frame to the grid here
        doc.CurrentAxis.Min = 0; // and the dotted zero-current line off it
        doc.CurrentAxis.Max = 1e-6;
        doc.Config.Graph.MarkType = MarkSolid;
        doc.Config.Graph.MarkLineColour = MakeColour(0, 160, 0);
        doc.Config.Graph.BackgroundColour = MakeColour(255, 255, 224);
        doc.Config.Graph.DataLineColour = Red;
        view.System = {MakeColour(192, 192, 192), White, Black};
        buffer.SetFillColour(White);
        buffer.Resize(320, 230);
        // The same size as the buffer, so layout coordinates are also pixel coordinates in the
        // snapshot.
        LayoutPlotRect(view, 320, 230); // 70, 70, 260, 205
        CreateGraphTools(view, doc.Config.Graph);
    }

    // The surface is gone before the snapshot is taken, so what it drew has reached the buffer.
    QImage Paint() {
        {
            auto s = buffer.CreateSurface();
            PaintGraph(view, doc, *s, WindowGraphFrame(view.PlotRect));
        }
        return buffer.Snapshot();
    }

    // The same picture's geometry from the recording surface.
    std::vector<RecordedCall> Geometry() {
        // Painting on a copy keeps this second run from changing the view that the test goes on
        // using.
        GraphViewState copy = view;
        RecordingSurface rec;
        PaintGraph(copy, doc, rec, WindowGraphFrame(copy.PlotRect));
        return rec.Lines();
    }

    Document doc;
    GraphViewState view;
    BackBuffer buffer;
    QtWarnings warnings;
};

TEST_F(GraphPixelTest, MarkLinesAreWhereTheGeometrySays) {
    const QImage img = Paint();
    const auto lines = Geometry();
    const Colour mark = doc.Config.Graph.MarkLineColour;
    const Colour inside = doc.Config.Graph.BackgroundColour;
    const int L = 70, T = 70, R = 260, B = 205;

    // Where two lines cross, the later one decides the colour. These sets hold the rows and
    // columns of mark and black lines, so the checks below can pass over the crossings.
    std::set<int> rows, columns;
    for (const auto& l : lines) {
        if (l.state.pen != view.Tools.MarkPen && l.state.pen != view.Tools.BlackPen) continue;
        if (l.from.y == l.to.y) rows.insert(l.from.y);
        if (l.from.x == l.to.x) columns.insert(l.from.x);
    }
    // Without enough recorded lines the loops below would check little or nothing and still pass.
    ASSERT_GE(rows.size(), 8u);
    ASSERT_GE(columns.size(), 8u);
    for (const auto& l : lines) {
        if (l.state.pen != view.Tools.MarkPen) continue;
        if (l.from.y == l.to.y) {
            // A mark line spans the plot from L to R - 1. Column R is its end point and must not
            // be painted.
            for (int x = L; x < R; ++x)
                if (!columns.count(x)) {
                    ASSERT_EQ(At(img, x, l.from.y), mark) << x << "," << l.from.y;
                }
            EXPECT_NE(At(img, R, l.from.y), mark);
        } else {
            for (int y = T; y < B; ++y)
                if (!rows.count(y)) {
                    ASSERT_EQ(At(img, l.from.x, y), mark) << l.from.x << "," << y;
                }
            EXPECT_NE(At(img, l.from.x, B), mark);
        }
    }
    // Between the lines: the frame's inside; its outline black on
    // columns L and R - 1, rows T and B - 1.
    for (int y = T + 1; y < B - 1; ++y)
        for (int x = L + 1; x < R - 1; ++x)
            if (!rows.count(y) && !columns.count(x)) {
                ASSERT_EQ(At(img, x, y), inside) << x << "," << y;
            }
    EXPECT_EQ(At(img, L + 1, T), Black);
    EXPECT_EQ(At(img, R - 1, T + 1), Black);
    EXPECT_EQ(At(img, R - 2, B - 1), Black);
    EXPECT_EQ(At(img, R, T + 1), White);
    EXPECT_EQ(At(img, 160, B), White); // between the two labels under the frame
    // The zero-potential line: half of 135 pixels up, rounded away from zero.
    EXPECT_EQ(At(img, L + 5, 205 - 68), Black);
    EXPECT_TRUE(warnings.messages().empty());
}

TEST_F(GraphPixelTest, FarPointLeavesThroughTheTopEdge) {
    // With zero at half height and 0.5 at the top, the 135 rows span 1 unit, so 500 lies about
    // 67500 pixels up. That is beyond 16-bit coordinates, and the line must be cut at the edge,
    // neither dropped nor wrapped round.
    doc.Data = {{4, 0, 0.1}, {8, 0, 500.0}}; // 1000 times the axis maximum
    const QImage img = Paint();
    const int L = 70, T = 70, R = 260, B = 205;
    std::vector<PixelPoint> red;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, y) == Red) red.push_back({x, y});
    ASSERT_FALSE(red.empty());
    const int startY = MapPotential(view, doc, 0.1);
    // Rows count downwards, so a line that rises has no pixel below its start. A wrapped
    // coordinate would send it down.
    for (const auto& p : red) {
        ASSERT_TRUE(p.x >= L && p.x < R && p.y >= T && p.y < B) << p.x << "," << p.y;
        ASSERT_LE(p.y, startY);
    }
    // It reaches the top row, near the start's column (a steep line).
    bool top = false;
    // The top edge is reached after 0.4 of a rise of 499.9, under a thousandth of the way to the
    // second point, so two columns of tolerance are plenty.
    for (const auto& p : red)
        top = top || (p.y == T && std::abs(p.x - MapX(view, doc, 4, 0)) <= 2);
    EXPECT_TRUE(top);
}

// --- printing devices ---------------------------------------------------------

TEST(PagedDeviceTest, DrawsOnPdfWriterAndPrinterAndReportsTheResolution) {
    QtWarnings warnings;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString writerPath = dir.filePath("writer.pdf");
    const QString printerPath = dir.filePath("printer.pdf");

    // Sets its pen, font and format itself, so it can be used again after a page break. A failed
    // ASSERT leaves only this lambda, not the test.
    auto draw = [](QtSurface& s) {
        ASSERT_TRUE(s.IsActive());
        s.SelectPen({PenStyle::Dashed, 1, Blue});
        s.Rectangle({100, 100, 900, 1200});
        FontSpec font;
        font.face = "DejaVu Sans";
        font.height = -60;
        font.weight = 700;
        s.SelectFont(font);
        // Only a lower bound, because Qt substitutes another font when the named face is not
        // installed.
        EXPECT_GT(s.TextExtent("Orvanex").width, 60);
        TextFormat centred;
        centred.horizontal = HAlign::Centre;
        centred.vertical = VAlign::Centre;
        s.DrawText({100, 100, 900, 300}, "Orvanex", centred);
    };
    {
        QPdfWriter writer(writerPath);
        // Set before the surface starts painting on the device, so that the surface reports this
        // value.
        writer.setResolution(300);
        QtSurface s(writer);
        EXPECT_EQ(s.DeviceResolution(), (Resolution{300, 300}));
        draw(s);
        // End closes the document and says whether that worked; the surface is inactive from then
        // on.
        EXPECT_TRUE(s.End());
        EXPECT_FALSE(s.IsActive());
    }
    {
        QPrinter printer(QPrinter::HighResolution);
        // The format and file name must be chosen before painting begins, as QPrinter does not
        // accept changes while it is active.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printerPath);
        QtSurface s(printer);
        // The printer chooses its own figure in this mode, so the test compares with that and not
        // with a constant.
        EXPECT_EQ(s.DeviceResolution().dotsPerInchX, printer.resolution());
        draw(s);
        EXPECT_TRUE(s.NewPage());
        draw(s);
    } // ends with the surface
    // Both surfaces are gone by now, so the files are complete. A PDF file begins with the five
    // characters compared here.
    for (const QString& path : {writerPath, printerPath}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(f.read(5) == "%PDF-") << path.toStdString();
    }
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST(PagedDeviceTest, AnImageDeviceHasNoPages) {
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QtSurface s(image);
    // A refused page must leave the surface usable: the rectangle drawn next still has to appear.
    EXPECT_FALSE(s.NewPage());
    s.FillRect({0, 0, 10, 10}, {Red});
    EXPECT_TRUE(s.End());
    s.FillRect({10, 10, 20, 20}, {Red}); // after End: nothing
    EXPECT_EQ(At(image, 5, 5), Red);
    EXPECT_EQ(At(image, 15, 15), White);
}

} // namespace
} // namespace orvanex
