// The report through Qt: printed into a PDF file at 300 dpi and rasterised
// with pdftoppm at the same resolution, its frame, title band, middle line
// and ticks lie on the computed pixels; the report font resolves to a face
// metric-compatible with "Times New Roman"; the logical font record goes to
// a Qt font and back without loss.

#include "model/record.h"
#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_printing.h"
#include "printing/report.h"
#include "tests/platform/qt_test_support.h"

#include <QFontInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

struct Printed {
    QImage page;
    ReportGeometry g;
};

// Prints `doc` into a PDF at 300 dpi and reads it back as a 300 dpi picture,
// without antialiasing. Empty page when the tools are missing.
Printed PrintAndRasterise(const Document& doc, const QTemporaryDir& dir) {
    Printed p;
    const QString pdf = dir.filePath("report.pdf");
    // The PDF keeps the resolution it is asked for: 300 dpi, as in the
    // layout's example.
    struct At300 final : PrinterHost {
        std::string DefaultPrinterName() override { return {}; }
        PrinterInfo QueryPrinter(const std::string&) override { return {}; }
        std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& r) override {
            PrintRequest at = r;
            at.dotsPerInch = 300;
            return printers.AcquirePrinterSurface(at);
        }
        qt::QtPrinters printers;
    } at300;
    PrintServices services{at300, nullptr,
                           [](const MessageBoxRequest& r) { ADD_FAILURE() << r.text; }};
    EXPECT_TRUE(PrintReport(services, doc, PrintSetup{}, pdf.toStdString()));
    p.g = ComputeReportGeometry(doc.Config.Page, {300, 300});
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) return p;
    QProcess run;
    run.start(pdftoppm, {"-r", "300", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", pdf,
                         dir.filePath("page")});
    EXPECT_TRUE(run.waitForFinished(30000));
    p.page = QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
    return p;
}

bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

TEST(ReportPdf, FrameBandMiddleLineAndTicksLieOnTheComputedPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Document doc;
    doc.Current.Description.Set("");
    doc.Program.Count = 0; // no program line across the graph
    const Printed p = PrintAndRasterise(doc, dir);
    if (p.page.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
    const ReportGeometry& g = p.g;
    ASSERT_EQ(g.L, 236);
    ASSERT_EQ(g.B, 2953);
    // The frame: columns L and R-1, rows T and B-1; just outside is white.
    for (int y : {g.T + 5, g.yTitle + 40, g.yMid + 40, g.B - 5}) {
        EXPECT_TRUE(Dark(p.page, g.L, y)) << y;
        EXPECT_TRUE(Dark(p.page, g.R - 1, y)) << y;
        EXPECT_FALSE(Dark(p.page, g.L - 1, y)) << y;
        EXPECT_FALSE(Dark(p.page, g.R, y)) << y;
        EXPECT_FALSE(Dark(p.page, g.L + 1, y)) << y;
    }
    for (int row : {g.T, g.yTitle, g.yMid, g.B - 1}) {
        const int x = g.L + g.W / 3 + 7; // clear of ticks and zero lines
        EXPECT_TRUE(Dark(p.page, x, row)) << row;
        EXPECT_FALSE(Dark(p.page, x, row - 1)) << row;
        EXPECT_FALSE(Dark(p.page, x, row + 1)) << row;
    }
    // Time axis 0..16 s does not span zero: ticks at R - round(k W/10), down
    // from the middle line for tickY pixels.
    for (int k = 1; k <= 9; ++k) {
        const int x = g.R - RoundHalfAway(k * g.stepX);
        EXPECT_TRUE(Dark(p.page, x, g.yMid + 1)) << k;
        EXPECT_TRUE(Dark(p.page, x, g.yMid + g.tickY - 1)) << k;
        EXPECT_FALSE(Dark(p.page, x, g.yMid + g.tickY + 1)) << k;
        EXPECT_FALSE(Dark(p.page, x - 1, g.yMid + 3)) << k;
        EXPECT_FALSE(Dark(p.page, x + 1, g.yMid + 3)) << k;
        EXPECT_TRUE(Dark(p.page, x, g.B - 2)) << k;
    }
    // The current axis spans zero: its zero line in the middle of the graph
    // area, and the ticks on the left edge on its grid.
    const int yC0 = g.B - RoundHalfAway(0.5 * g.H / 2.0);
    EXPECT_TRUE(Dark(p.page, g.L + g.W / 3 + 7, yC0));
    int yStart = yC0;
    for (int k = 1; yStart <= g.B; ++k)
        yStart = RoundHalfAway(yC0 + k * g.stepY);
    EXPECT_EQ(yStart, 3095);        // 2244 + 6 × 141.75, rounded
    for (int k = 2; k <= 10; ++k) { // k = 1 falls on the bottom edge
        const int y = yStart - RoundHalfAway(k * g.stepY);
        if (y == yC0) continue;
        EXPECT_TRUE(Dark(p.page, g.L + g.tickX - 1, y)) << k;
        EXPECT_FALSE(Dark(p.page, g.L + g.tickX + 1, y)) << k;
        EXPECT_FALSE(Dark(p.page, g.L + 3, y - 1)) << k;
        EXPECT_FALSE(Dark(p.page, g.L + 3, y + 1)) << k;
    }
}

TEST(ReportFont, TimesNewRomanResolvesToAMetricCompatibleFace) {
    const LogicalFont defaults{};
    const QFont font = qt::ToQFont(defaults);
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "Times New Roman" || family == "Liberation Serif" || family == "Tinos")
        << family.toStdString();
}

TEST(ReportFont, TheLogicalFontGoesToQtAndBackWhole) {
    LogicalFont cases[3];
    cases[1].Height = -16;
    cases[1].Weight = 700;
    cases[1].Italic = 1;
    cases[1].Underline = 1;
    cases[2].Height = 20;
    cases[2].StrikeOut = 1;
    cases[2].Weight = 400;
    cases[2].FaceName.Set("DejaVu Sans");
    for (const LogicalFont& f : cases) {
        const LogicalFont back = qt::FromQFont(qt::ToQFont(f), f);
        EXPECT_EQ(back, f) << f.FaceName.str() << " " << f.Height;
        // Another record's fields are not taken for this one's.
        const LogicalFont other = qt::FromQFont(qt::ToQFont(f), LogicalFont{});
        EXPECT_EQ(other.FaceName, f.FaceName);
        EXPECT_EQ(std::abs(other.Height), std::abs(f.Height));
        EXPECT_EQ(other.Italic, f.Italic);
        EXPECT_EQ(other.Underline, f.Underline);
        EXPECT_EQ(other.StrikeOut, f.StrikeOut);
    }
}

} // namespace
} // namespace orvanex
