// "orvanex plot": refusals before anything is read, data files that cannot
// be read, outputs that cannot be written, and the three formats as their
// readers see them. The pixels against the window's are in
// tests/app/qt_plot_test.cpp.

#include "cli/plot.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "model/overlays.h"
#include "model/record.h"
#include "platform/qt/qt_pictures.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// A ramp with its potential well beyond the default axis at both ends.
Points Ramp() {
    // 1600 points, 10 ms apart, with the current rising from -400 nA to just under 400 nA. The
    // sine runs through almost 8 radians, so the potential reaches 2, -2 and 2 again.
    Points points;
    for (int k = 0; k < 1600; ++k)
        points.push_back({0.01 * k, -4e-7 + 5e-10 * k, 2.0 * std::sin(k / 200.0)});
    return points;
}

// Each test starts in a fresh working directory that holds one readable data file, m.orx, so the
// command lines can use short relative names.
class PlotCli : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The prefix keeps these directories apart from those of a test with the same name in
        // another fixture.
        dir_ = testing::FreshDirectory(
            std::string("plot-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::current_path(dir_);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its data file.
        ASSERT_TRUE(WriteDataFile("m.orx", MethodRecord{}, Ramp()).ok());
    }
    void TearDown() override {
        // The probe is set for the whole process. It is cleared here rather than in the test that
        // sets it, so an assertion that leaves that test early cannot pass the full disk on to the
        // next one.
        SetFreeSpaceProbe({});
        fs::current_path(previous_);
    }

    // Runs the subcommand with "plot" as its first argument and returns its status and both
    // streams. The context it passes supplies a driver and a picture host in place of the
    // program's own.
    testing::Captured Plot(std::vector<std::string> words) {
        words.insert(words.begin(), "plot");
        // Asking for a driver fails the test, yet a recording one is returned, so the command can
        // go on and the test can report its other results.
        SubcommandContext context([] {
            ADD_FAILURE() << "a plot measures nothing";
            return DriverBinding{std::make_shared<RecordingDriver>(), {}};
        });
        // The count tells whether the command got as far as wanting a picture, which the refusal
        // and help tests require to stay at 0.
        context.SetPictures([this]() -> PictureHost* {
            ++asked_;
            return &pictures_;
        });
        return testing::Capture(std::move(words),
                                [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                                    return PlotSubcommand(argc, argv, context, out, err);
                                });
    }

    fs::path previous_;
    std::string dir_;
    qt::QtPictures pictures_;
    int asked_ = 0;
};

TEST_F(PlotCli, BadUsageIsRefusedBeforeAnythingIsRead) {
    // The target of the row that names a directory as its output.
    fs::create_directory("sub");
    // Sizes and resolutions are tried just outside their bounds: 159 against 160, 104 against 105,
    // 23 against 24 and 2401 against 2400. A size can be allowed and still be too large for a PNG,
    // since the resolution scales it: 8000 x 192 / 96 = 16000 pixels a side. Files such as n.orx
    // and 1.orx do not exist, yet the message is about the usage, so the arguments are judged
    // before a file is opened.
    struct Row {
        std::vector<std::string> words;
        const char* message;
    } rows[] = {
        {{}, "no data file given"},
        {{"m.orx"}, "no picture asked for: give --png, --svg or --pdf"},
        {{"m.orx", "n.orx", "--png", "a.png"}, "one data file only"},
        {{"m.orx", "--png", "a.png", "--svg", "a.svg"}, "exclude each other"},
        {{"m.orx", "--png", ""}, "--png names nothing"},
        {{"m.orx", "--pdf"}, "--pdf"},
        {{"m.orx", "--png", "a.png", "--bogus"}, "--bogus"},
        {{"m.orx", "--png", "a.png", "--size", "1000"}, "--size \"1000\" is no size"},
        {{"m.orx", "--png", "a.png", "--size", "1e3x661"}, "is no size"},
        {{"m.orx", "--png", "a.png", "--size", "x661"}, "is no size"},
        {{"m.orx", "--png", "a.png", "--size", "99999999999x661"}, "is no size"},
        {{"m.orx", "--png", "a.png", "--size", "159x661"}, "out of bounds: from 160x105 to"},
        {{"m.orx", "--png", "a.png", "--size", "1000x104"}, "out of bounds"},
        {{"m.orx", "--png", "a.png", "--size", "8001x661"}, "out of bounds"},
        {{"m.orx", "--png", "a.png", "--dpi", "23"}, "from 24 to 2400"},
        {{"m.orx", "--png", "a.png", "--dpi", "2401"}, "from 24 to 2400"},
        {{"m.orx", "--png", "a.png", "--dpi", "96.5"}, "--dpi \"96.5\" is not a whole number"},
        {{"m.orx", "--svg", "a.svg", "--dpi", "192"}, "--dpi goes with --png or --pdf"},
        {{"m.orx", "--png", "a.png", "--size", "8000x8000", "--dpi", "192"},
         "a PNG of 16000 x 16000 pixels is too large"},
        {{"m.orx", "--png", "./m.orx"}, "would replace the data file"},
        {{"m.orx", "--pdf", "sub"}, "cannot write \"sub\": it is a directory"},
        {{"m.orx", "--png", "no/such/a.png"}, "the directory \"no/such\" does not exist"},
        {{"m.orx", "--svg", "/dev/null"}, "it is not a regular file"},
        {{"m.orx", "--png", "a.png", "--overlay"}, "--overlay needs one or more data files"},
        {{"m.orx", "--overlay", "--png", "a.png"}, "--overlay needs one or more data files"},
        {{"m.orx", "--png", "a.png", "--overlay", "1.orx", "2.orx", "3.orx", "4.orx", "5.orx",
          "6.orx", "7.orx", "8.orx", "9.orx"},
         "at most 8 overlays, not 9"},
        {{"m.orx", "--png", "a.png", "--align-edge", "1"}, "--align-edge goes with --overlay"},
        {{"m.orx", "--png", "a.png", "--overlay", "m.orx", "--align-edge", "0"},
         "--align-edge \"0\" is no step edge"},
    };
    for (const Row& row : rows) {
        std::string words;
        // The trace joins the words of the row, since most rows begin alike and one is empty.
        for (const std::string& w : row.words)
            words += w + " ";
        SCOPED_TRACE(words);
        const testing::Captured c = Plot(row.words);
        EXPECT_EQ(c.status, PlotExitRefused);
        EXPECT_THAT(c.err, StartsWith("orvanex plot: "));
        EXPECT_THAT(c.err, HasSubstr(row.message));
        // After its own message each refusal points to the help.
        EXPECT_THAT(c.err, HasSubstr("orvanex plot: Try \"orvanex plot --help\".\n"));
        EXPECT_EQ(c.out, "");
    }
    EXPECT_EQ(asked_, 0) << "no picture was drawn";
    // A refusal must not leave behind an empty or partial output file either.
    for (const char* name : {"a.png", "a.svg", "a.pdf"})
        EXPECT_FALSE(fs::exists(name)) << name;
}

TEST_F(PlotCli, TheHelpFitsAndTellsEveryOptionAndStatus) {
    const testing::Captured c = Plot({"--help"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    for (const char* word :
         {"--png OUT.png", "--svg OUT.svg", "--pdf OUT.pdf", "--size WxH", "--dpi N", "1000x661",
          "orvanex.ini", "Exit status: 0 written, 1 ", " 2 a bad option"})
        EXPECT_THAT(c.out, HasSubstr(word));
    for (const std::string& line : testing::Lines(c.out))
        EXPECT_LE(line.size(), 79u) << line;
    // The table behind the general help must hold the subcommand as well, or it would run without
    // being listed there.
    bool listed = false;
    for (const Subcommand& s : Subcommands())
        listed = listed || std::string(s.name) == "plot";
    EXPECT_TRUE(listed) << "orvanex --help lists it";
    EXPECT_EQ(asked_, 0);
}

TEST_F(PlotCli, ADataFileThatCannotBeReadIsToldAndNothingIsWritten) {
    const std::string whole = testing::ReadFile("m.orx");
    // Half of a valid file: it starts as a data file should and then breaks off, unlike the text
    // file, which is wrong from its first byte.
    std::ofstream("cut.orx", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream("text.orx", std::ios::binary) << "not a data file\n";
    fs::create_directory("folder.orx");
    std::ofstream("a.png", std::ios::binary) << "previous";
    // Missing, cut short, of another kind, and a directory: all four end with the file error
    // status, a message that names the file, and the earlier a.png untouched.
    for (const char* file : {"missing.orx", "cut.orx", "text.orx", "folder.orx"}) {
        SCOPED_TRACE(file);
        const testing::Captured c = Plot({file, "--png", "a.png"});
        EXPECT_EQ(c.status, PlotExitFileError);
        EXPECT_THAT(c.err, StartsWith("orvanex plot: "));
        EXPECT_THAT(c.err, HasSubstr(file));
        EXPECT_EQ(testing::ReadFile("a.png"), "previous");
    }
}

TEST_F(PlotCli, AFullDiskKeepsThePreviousPicture) {
    std::ofstream("a.png", std::ios::binary) << "previous";
    // Reports 100 bytes free for every path, too few for the picture. SetUp wrote m.orx before
    // this, so only the output meets the full disk.
    SetFreeSpaceProbe([](const std::string&) { return std::optional<std::uint64_t>(100); });
    const testing::Captured c = Plot({"m.orx", "--png", "a.png"});
    EXPECT_EQ(c.status, PlotExitFileError);
    EXPECT_EQ(c.err, "orvanex plot: Cannot write \"a.png\": the disk is full.\n");
    // The old content survives, so the room is checked before the existing file is touched.
    EXPECT_EQ(testing::ReadFile("a.png"), "previous");
}

TEST_F(PlotCli, ThePngIsThePictureAtItsSizeAndResolution) {
    std::ofstream("a.png", std::ios::binary) << "previous"; // replaced
    // The size is given in pixels at 96 per inch and the resolution scales it: at 72, 1000 x 661
    // becomes 750 x 495.75, rounded to 496. The third row also shows that a capital X separates
    // the numbers.
    struct Row {
        std::vector<std::string> options;
        QSize pixels;
        int dotsPerInch;
    } rows[] = {
        {{}, {1000, 661}, 96},
        {{"--size", "640x480"}, {640, 480}, 96},
        {{"--size", "640X480", "--dpi", "192"}, {1280, 960}, 192},
        {{"--dpi", "72"}, {750, 496}, 72},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pixels.width());
        std::vector<std::string> words = {"m.orx", "--png", "a.png"};
        words.insert(words.end(), row.options.begin(), row.options.end());
        const testing::Captured c = Plot(words);
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, "");
        QImage image;
        ASSERT_TRUE(image.load("a.png", "PNG"));
        EXPECT_EQ(image.size(), row.pixels);
        // PNG stores whole dots per metre, so 96 per inch reads back as about 96.01 and needs a
        // tolerance.
        EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, row.dotsPerInch, 0.5);
        EXPECT_EQ(image.text("Title").toStdString(), "Orvanex - [m.orx]");
        // The frame's inside in the background colour, its corner black.
        const double r = row.dotsPerInch / 96.0;
        // The point lies 30 pixels right of the frame's left edge and 5 below its top, scaled by
        // the resolution. The mask drops the alpha byte before the colours are compared.
        EXPECT_EQ(image.pixel(int(100 * r), int(75 * r)) & 0xFFFFFF, 0xFFFFFFu);
        // At 72 per inch the corner falls on 52.5, which may be drawn at 52 or 53, so the pixel up
        // and to the left is accepted too.
        const QPoint corner(int(std::lround(70 * r)), int(std::lround(70 * r)));
        bool black = false;
        for (const QPoint& p : {corner, corner - QPoint(1, 1)})
            black = black || (image.pixel(p) & 0xFFFFFF) == 0;
        EXPECT_TRUE(black);
    }
    // Into a pipeline: the same bytes on the standard output.
    const testing::Captured piped = Plot({"m.orx", "--png", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(piped.out), "PNG"));
    EXPECT_EQ(image.size(), QSize(1000, 661));
    ASSERT_EQ(Plot({"m.orx", "--png", "b.png"}).status, 0);
    // Equality with the file also proves that nothing else, such as a message, was mixed into the
    // standard output.
    EXPECT_EQ(piped.out, testing::ReadFile("b.png"));
}

TEST_F(PlotCli, OverlaysAreDrawnInTheirColoursAndAnUnreadableOneWritesNothing) {
    // The same ramp moved down by 0.3, so that the overlay does not lie on the main line and its
    // colour can be seen.
    Points lower = Ramp();
    for (MeasuredPoint& p : lower)
        p.Potential -= 0.3;
    ASSERT_TRUE(WriteDataFile("lower.orx", MethodRecord{}, lower).ok());
    // The picture without an overlay is the reference for the count below.
    ASSERT_EQ(Plot({"m.orx", "--png", "plain.png"}).status, 0);
    const testing::Captured c = Plot({"m.orx", "--overlay", "lower.orx", "--png", "a.png"});
    ASSERT_EQ(c.status, 0) << c.err;
    QImage plain, overlaid;
    ASSERT_TRUE(plain.load("plain.png", "PNG"));
    ASSERT_TRUE(overlaid.load("a.png", "PNG"));
    const QRgb first =
        qRgb(RedOf(OverlayPalette[0]), GreenOf(OverlayPalette[0]), BlueOf(OverlayPalette[0]));
    // Counts pixels of exactly the first overlay colour; those blended with the background at the
    // edges of a line do not count.
    auto count = [first](const QImage& image) {
        int n = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                n += (rgb.pixel(x, y) & 0xFFFFFF) == (first & 0xFFFFFF);
        return n;
    };
    // The colour is absent without an overlay, so the pixels found in the other picture can only
    // come from it.
    EXPECT_EQ(count(plain), 0);
    EXPECT_GT(count(overlaid), 500);
    // An overlay that cannot be read: told, status 1, the old picture kept.
    std::ofstream("bad.orx") << "no data file";
    // The unreadable file comes second, after an overlay that reads well, so one good overlay is
    // not enough for a picture to be written.
    const testing::Captured bad =
        Plot({"m.orx", "--overlay", "lower.orx", "bad.orx", "--png", "a.png"});
    EXPECT_EQ(bad.status, PlotExitFileError);
    EXPECT_THAT(bad.err, StartsWith("orvanex plot: "));
    QImage kept;
    ASSERT_TRUE(kept.load("a.png", "PNG"));
    // The picture drawn before with one overlay is still there, pixel for pixel.
    EXPECT_EQ(kept, overlaid);
}

// Qt's SVG generator does not clip: the plot does, so the data line that
// leaves the axis stops at the frame there as in the window.
TEST_F(PlotCli, TheSvgIsADrawingOfThePictureCutAtTheFrame) {
    const testing::Captured c = Plot({"m.orx", "--svg", "a.svg", "--size", "640x480"});
    ASSERT_EQ(c.status, 0) << c.err;
    QSvgRenderer svg(QString("a.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 640, 480));
    QImage drawn(640, 480, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the SVG need not paint all of them; stray values
    // could pass for red.
    drawn.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&drawn);
        svg.render(&painter, QRectF(0, 0, 640, 480));
    }
    // The frame: 70, 70 to 580, 455. Red is the data line's alone.
    int inside = 0, outside = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor p = drawn.pixelColor(x, y);
            // Keeps clearly red pixels and drops white, black, grey and the pale blends along the
            // line.
            if (p.red() < 200 || p.green() > 120 || p.blue() > 120) continue;
            (x >= 69 && x <= 581 && y >= 69 && y <= 456 ? inside : outside) += 1;
        }
    // Red inside the frame proves that the line was drawn at all; without it the zero outside
    // would mean nothing. The bounds allow one pixel around the frame for smoothed edges.
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

TEST_F(PlotCli, ThePdfIsOnePageOfThePicturesSize) {
    const testing::Captured c =
        Plot({"m.orx", "--pdf", "a.pdf", "--size", "640x480", "--dpi", "300"});
    ASSERT_EQ(c.status, 0) << c.err;
    const QByteArray pdf = QByteArray::fromStdString(testing::ReadFile("a.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    // Latin-1 maps every byte to one character, so the binary streams in the file do not disturb
    // the search.
    const QString text = QString::fromLatin1(pdf);
    // The last class excludes "/Pages", the node that holds the page tree, so only page objects
    // are counted.
    EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page[^s]")), 1);
    // 640 x 480 pixels at 96 per inch are 480 x 360 points.
    EXPECT_TRUE(text.contains(QRegularExpression("/MediaBox\\s*\\[0 0 480(\\.0*)? 360(\\.0*)?\\]")))
        << "no page";
}

// Up to 256 colours a PNG gets a palette, beyond them its pixels as they
// are: either way the colours read back as drawn.
TEST(QtPictures, APngHoldsTheColoursDrawnWithOrWithoutAPalette) {
    qt::QtPictures pictures;
    // One count on each side of the 256 colours that a palette can hold.
    for (const int colours : {200, 300}) {
        SCOPED_TRACE(colours);
        PictureRequest request;
        // One column for each colour, so the width is also the number of colours drawn.
        request.size = {colours, 10};
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(pictures.DrawPicture(
            request,
            [colours](Surface& s) {
                // Red counts up to 255 and green takes the carry, so no two columns share a
                // colour: column 299 is 43, 1, 7. The columns fill the picture and leave no
                // background to add a colour.
                for (int k = 0; k < colours; ++k)
                    s.FillRect({k, 0, k + 1, 10}, Brush{MakeColour(k % 256, k / 256, 7)});
            },
            bytes, error))
            << error;
        QImage image;
        ASSERT_TRUE(image.loadFromData(bytes.data(), int(bytes.size()), "PNG"));
        // The palette format must appear for 200 colours and must not for 300.
        EXPECT_EQ(image.format() == QImage::Format_Indexed8, colours <= 256);
        for (int k = 0; k < colours; ++k)
            ASSERT_EQ(image.pixel(k, 5) & 0xFFFFFF, qRgb(k % 256, k / 256, 7) & 0xFFFFFFu) << k;
    }
}

} // namespace
} // namespace orvanex
