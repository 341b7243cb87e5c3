// The Qt framework's print jobs, written to PDF files: pages, orientation,
// and a file that cannot be written.

#include "platform/qt/qt_framework.h"
#include "platform/qt/qt_surface.h"
#include "tests/platform/qt_test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Prints through the real Qt framework into PDF files in a temporary directory and checks both the
// surfaces it hands out and the bytes that reach the disk. A test fills a PrintRequest whose
// outputFile names the PDF, takes a surface from AcquirePrinterSurface, and finishes the job with
// End. The macro registers the environment that creates the QApplication before the tests run and
// deletes it after them.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

// Page objects of a PDF file as Qt writes them ("/Type /Page", not the
// "/Type /Pages" of the page tree).
int CountPages(const QByteArray& pdf) {
    int pages = 0;
    for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0;
         at = pdf.indexOf("/Type /Page", at + 1)) {
        // sizeof counts the closing zero of the literal, hence the minus one: the text is 11 bytes
        // long, so for a match at 40 the byte to look at is 51.
        const qsizetype after = at + qsizetype(sizeof("/Type /Page") - 1);
        // The length is tested first because a match may be the last thing in the data, with no
        // byte behind it to read.
        if (after >= pdf.size() || pdf[after] != 's') ++pages;
    }
    return pages;
}

class QtPrinterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test prints into an invalid
    // directory.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // Removes its files when destroyed. Members go in reverse order, so the framework below is
    // gone before the directory is.
    QTemporaryDir dir_;
    qt::QtFramework ui_;
};

void DrawPage(Surface& s, const char* text) {
    s.SelectPen({PenStyle::Dashed, 1, MakeColour(0, 0, 255)});
    s.Rectangle({100, 100, 900, 1200});
    s.MoveTo(100, 100);
    s.LineTo(900, 1200);
    TextFormat centred;
    centred.horizontal = HAlign::Centre;
    s.DrawText({100, 100, 900, 300}, text, centred);
}

TEST_F(QtPrinterTest, TwoPagesGoToAPdfFile) {
    PrintRequest request;
    request.outputFile = Path("two pages.pdf");
    request.documentName = "Orvanex report";
    auto surface = ui_.AcquirePrinterSurface(request);
    ASSERT_TRUE(surface);
    const PixelSize page = surface->PageSize();
    EXPECT_GT(page.height, page.width); // portrait
    // The request sets no resolution, so this checks the default one, which must be finer than a
    // common screen's 96 dpi.
    EXPECT_GT(surface->DeviceResolution().dotsPerInchX, 96);
    DrawPage(*surface, "page 1");
    EXPECT_TRUE(surface->NewPage());
    DrawPage(*surface, "page 2");
    EXPECT_TRUE(surface->End());
    // The surface is released before the file is read, so that nothing of the job is still alive
    // when its bytes are checked.
    surface.reset();

    QFile file(QString::fromStdString(request.outputFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // One call of NewPage makes two pages: the first is already open when the surface is acquired.
    EXPECT_EQ(CountPages(pdf), 2);
    // A second opinion where the tools are installed.
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    if (!pdfinfo.isEmpty()) {
        QProcess info;
        info.start(pdfinfo, {QString::fromStdString(request.outputFile)});
        ASSERT_TRUE(info.waitForFinished(10000));
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        // The line end in the pattern matters: without it a count of 20 or 21 would match as well.
        EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+2\\n"))) << out.toStdString();
        EXPECT_TRUE(out.contains("Orvanex report")) << out.toStdString();
    }
}

TEST_F(QtPrinterTest, LandscapeTurnsThePage) {
    PrintRequest portrait, landscape;
    portrait.outputFile = Path("portrait.pdf");
    landscape.outputFile = Path("landscape.pdf");
    landscape.orientation = PageOrientation::Landscape;
    auto upright = ui_.AcquirePrinterSurface(portrait);
    auto turned = ui_.AcquirePrinterSurface(landscape);
    ASSERT_TRUE(upright && turned);
    EXPECT_EQ(turned->PageSize().width, upright->PageSize().height);
    EXPECT_EQ(turned->PageSize().height, upright->PageSize().width);
    EXPECT_TRUE(upright->End());
    EXPECT_TRUE(turned->End());
}

TEST_F(QtPrinterTest, AFileThatCannotBeWrittenGivesNoSurface) {
    PrintRequest request;
    // The parent directory does not exist, so the file cannot be created; the failure has to show
    // at once as a null surface, not later at End.
    request.outputFile = Path("no such directory/out.pdf");
    EXPECT_EQ(ui_.AcquirePrinterSurface(request), nullptr);
}

// A report font of height 10000 at 1200 dpi asks for characters of 120000
// pixels: drawn at the tallest height a surface takes, without overflow.
TEST_F(QtPrinterTest, SilentValuesAFontTallerThanAnyPageIsDrawnAtTheLargestHeight) {
    PrintRequest request;
    request.outputFile = Path("tall font.pdf");
    request.dotsPerInch = 1200;
    auto surface = ui_.AcquirePrinterSurface(request);
    ASSERT_TRUE(surface);
    for (const int height : {120000, -120000, 16384}) {
        surface->SelectFont({"Liberation Serif", height, 0, false, false, false});
        const int line = surface->LineHeight();
        // The line height depends on the font's own spacing, so it is held to a range around the
        // limit: more than half of it, less than double.
        EXPECT_GT(line, LargestFontPixels / 2) << height;
        EXPECT_LT(line, LargestFontPixels * 2) << height;
        surface->DrawText({0, 0, 9000, 9000}, "Orvanex", TextFormat{});
    }
    EXPECT_TRUE(surface->End());
}

} // namespace
} // namespace orvanex
