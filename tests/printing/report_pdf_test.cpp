// The report through Qt: printed into a PDF file at 300 dpi and rasterised
// with pdftoppm at the same resolution, its frame, title band, middle line
// and ticks lie on the computed pixels; the report font resolves to a face
// metric-compatible with "Times New Roman"; the logical font record goes to
// a Qt font and back without loss.

#include "model/current_program.h"
#include "model/record.h"
#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_printing.h"
#include "printing/report.h"
#include "tests/platform/qt_test_support.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

struct Printed {
    QImage page;
    ReportGeometry g;
};

// Prints into PDF files at the resolution it is asked for, whatever Qt's own.
struct AtResolution final : PrinterHost {
    explicit AtResolution(int dpi) : dpi(dpi) {}
    std::string DefaultPrinterName() override { return {}; }
    PrinterInfo QueryPrinter(const std::string&) override { return {}; }
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& r) override {
        PrintRequest at = r;
        at.dotsPerInch = dpi;
        return printers.AcquirePrinterSurface(at);
    }
    int dpi;
    qt::QtPrinters printers;
};

// Prints `doc` into `pdf` at `dpi`.
void PrintPdf(const Document& doc, const QString& pdf, int dpi) {
    AtResolution host(dpi);
    PrintServices services{host, nullptr,
                           [](const MessageBoxRequest& r) { ADD_FAILURE() << r.text; }};
    EXPECT_TRUE(PrintReport(services, doc, PrintSetup{}, pdf.toStdString()));
}

// Reads `pdf` back as a picture at `dpi` (antialiased as a viewer shows
// it, or not); `crop` (x, y, width, height at that resolution) limits it to
// a part of the page. Null when pdftoppm is not installed.
QImage Rasterise(const QString& pdf, int dpi, bool antialiased, const QTemporaryDir& dir,
                 const QRect& crop = {}) {
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) return {};
    QStringList args{"-r", QString::number(dpi), "-png", "-singlefile"};
    if (!antialiased)
        args << "-aa"
             << "no"
             << "-aaVector"
             << "no";
    if (!crop.isNull())
        args << "-x" << QString::number(crop.x()) << "-y" << QString::number(crop.y()) << "-W"
             << QString::number(crop.width()) << "-H" << QString::number(crop.height());
    args << pdf << dir.filePath("page");
    QProcess run;
    run.start(pdftoppm, args);
    EXPECT_TRUE(run.waitForFinished(60000));
    return QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
}

// Prints `doc` into a PDF at 300 dpi and reads it back as a 300 dpi picture,
// without antialiasing. Empty page when the tools are missing.
Printed PrintAndRasterise(const Document& doc, const QTemporaryDir& dir) {
    Printed p;
    const QString pdf = dir.filePath("report.pdf");
    // The PDF keeps the resolution it is asked for: 300 dpi, as in the
    // layout's example.
    PrintPdf(doc, pdf, 300);
    p.g = ComputeReportGeometry(doc.Config.Page, {300, 300});
    p.page = Rasterise(pdf, 300, false, dir);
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

// A document whose program line and data line both run level across the
// graph area, one above the other.
Document LevelProgram() {
    Document doc;
    doc.Current.Description.Set("");
    doc.Program.Count = 2;
    doc.Program.Points[1] = {0, 250e-9, 200};
    doc.Program.Points[2] = {16, 250e-9, 200};
    for (int i = 0; i <= 160; ++i)
        doc.Data.push_back({i * 0.1, 0, -0.25});
    return doc;
}

// Runs of light pixels (gaps) along row `y` of `image` from x0 to x1, where
// a column is dark when one of the rows y - 1 .. y + 1 is.
int GapsAlong(const QImage& image, int y, int x0, int x1, int darkBelow) {
    int gaps = 0;
    bool dark = true;
    for (int x = x0; x < x1; ++x) {
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            darkest = std::min(darkest, qGray(image.pixel(x, y + dy)));
        const bool d = darkest < darkBelow;
        if (!d && dark) ++gaps;
        dark = d;
    }
    return gaps;
}

TEST(ReportPdf, TheLinesKeepTheirWidthAndDashesAtEveryResolution) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Document doc = LevelProgram();
    const QString pdf = dir.filePath("report-1200.pdf");
    PrintPdf(doc, pdf, 1200);
    // Read back as a screen or a cheap printer would show it.
    const QImage page = Rasterise(pdf, 150, true, dir);
    if (page.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
    const ReportGeometry g = ComputeReportGeometry(doc.Config.Page, {150, 150});
    const int yProgram = g.B - RoundHalfAway(0.75 * g.H / 2.0);
    const int x0 = g.L + g.W / 10, x1 = g.R - g.W / 10;
    // The dashes of 1.5 mm and gaps of 0.5 mm of a 300 dpi page: about 9
    // and 3 pixels here, and dark.
    const int gaps = GapsAlong(page, yProgram, x0, x1, 140);
    EXPECT_GT(gaps, (x1 - x0) / 16) << "the program line is not visibly dashed";
    EXPECT_LT(gaps, (x1 - x0) / 8);
    // The frame's lines are as dark as on a 300 dpi page; the data line is
    // solid.
    EXPECT_EQ(GapsAlong(page, g.yMid, x0, x1, 140), 0);
    EXPECT_EQ(GapsAlong(page, g.T, x0, x1, 140), 0);
    const int yData = g.B - RoundHalfAway(0.25 * g.H / 2.0);
    EXPECT_EQ(GapsAlong(page, yData, x0, x1, 140), 0);
    if (const char* keep = std::getenv("ORVANEX_REPORT_PNG")) page.save(keep);
}

TEST(ReportPdf, TheTextBlockStopsAboveTheMiddleLineWhateverItsLength) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Document doc;
    doc.Config.Page.ReportFont.Height = 30;
    std::string description;
    for (int i = 1; i <= 28; ++i)
        description += "Line " + std::to_string(i) + " of the description\r\n";
    doc.Current.Description.Set(description);
    doc.Program.Count = 0;
    const QString pdf = dir.filePath("report-text.pdf");
    PrintPdf(doc, pdf, 1200);
    const ReportGeometry g = ComputeReportGeometry(doc.Config.Page, {1200, 1200});
    // Only the rows around the middle line, at the page's own resolution.
    const QImage band = Rasterise(pdf, 1200, false, dir, QRect(0, g.yMid - 8, g.R + 8, 16));
    if (band.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
    ASSERT_EQ(band.height(), 16);
    // The middle line's rows, whole in every column: yMid and the row on
    // either side (a line of four pixels at 1200 dpi).
    int covered = 0;
    for (int x = g.L; x < g.R; ++x)
        covered += Dark(band, x, 7) && Dark(band, x, 8) && Dark(band, x, 9);
    EXPECT_EQ(covered, g.W) << "of the middle line's pixels are left";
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

// Page setup's font chooser opens on the face the report is printed with
// (an installed one standing in for "Times New Roman"), and OK without a
// change gives the report font back as it was.
TEST(ReportFont, TheChooserOpensOnThePrintedFaceAndOkKeepsTheFont) {
    const LogicalFont report{};
    const QString printed = QFontInfo(qt::ToQFont(report)).family();
    QString shown;
    testing::WhenModal([&](QWidget* modal) {
        auto* chooser = modal->findChild<QFontDialog*>();
        if (chooser) shown = chooser->currentFont().family();
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        if (buttons) buttons->button(QDialogButtonBox::Ok)->click();
    });
    const FontResult r = qt::RunFontDialog(nullptr, {report, MakeColour(0, 0, 0), true});
    EXPECT_EQ(shown.toStdString(), printed.toStdString());
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.font, report) << r.font.FaceName.str() << " " << r.font.Height;
}

// The analysis's results, asked for, on the printed page: every pixel that
// differs from the page without them lies under the text block's last row,
// inside the text block's columns and above the middle line; the title, the
// text block and the graph are the same pixels.
TEST(ReportPdf, TheResultsBlockLiesBetweenTheTextBlockAndTheMiddleLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Document doc;
    doc.Current.ProgramText.Set("LEVEL(300,2); OPEN(1); LEVEL(-300,2);");
    doc.Program.Count = 0;
    BuildSchedule(doc.Current.ProgramText.str(), 0.01, 1e-9, doc.Data);
    for (MeasuredPoint& p : doc.Data)
        p.Potential = p.Current == 0 ? 0.2 : (p.Current > 0 ? 0.3 : 0.1) + 0.05 * p.Time;
    const Printed off = PrintAndRasterise(doc, dir);
    if (off.page.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
    doc.Analysis.printResults = true;
    const Printed on = PrintAndRasterise(doc, dir);
    ASSERT_EQ(on.page.size(), off.page.size());
    const ReportGeometry& g = off.g;
    const int left = g.L + g.W / 24, right = g.R - g.W / 24;
    int textEnd = 0; // the lowest dark row of the text block without results
    for (int y = g.yTitle + 2; y < g.yMid - 1; ++y)
        for (int x = left; x < right; ++x)
            if (Dark(off.page, x, y)) textEnd = y;
    ASSERT_GT(textEnd, g.T + g.H / 10);
    int differing = 0;
    for (int y = 0; y < on.page.height(); ++y)
        for (int x = 0; x < on.page.width(); ++x) {
            if (on.page.pixel(x, y) == off.page.pixel(x, y)) continue;
            ++differing;
            ASSERT_TRUE(y > textEnd && y < g.yMid - 1 && x >= left && x < right)
                << "at " << x << ", " << y;
        }
    EXPECT_GT(differing, 2000); // a heading and some lines of text
    if (const char* keep = std::getenv("ORVANEX_REPORT_ANALYSIS_PNG")) on.page.save(keep);
}

} // namespace
} // namespace orvanex
