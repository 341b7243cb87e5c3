// "orvanex plot" against the window: the executable's PNG of a data file
// holds, pixel for pixel, what the real window's back buffer holds after it
// opened the file at start with the same orvanex.ini in the current
// directory (a graph style of its own, a program with open and closed
// circuits and steps that end on their potential), at the window's size and
// after a change of it.

#include "app/app_modules.h"
#include "app/main_window.h"
#include "app/standard_keys.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "platform/picture_host.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

namespace fs = std::filesystem;

// A style unlike the defaults in every field the graph draws with.
void WriteStyledConfiguration(const std::string& dir) {
    Document doc;
    ResetToDefaults(doc);
    GraphStyle& g = doc.Config.Graph;
    g.MarkType = 2; // dotted
    g.AxisPartition = 7;
    g.DataLineColour = MakeColour(0, 128, 0);
    g.ProgramLineColour = MakeColour(200, 0, 200);
    g.MarkLineColour = MakeColour(90, 90, 255);
    g.BackgroundColour = MakeColour(255, 255, 215);
    doc.StartDirectory = dir;
    ASSERT_TRUE(WriteConfiguration(doc).ok());
}

// Step 1 ends on its potential at its fourth point, the open circuit
// follows, step 3 ends at its third point, then the closed circuit.
void WriteSteps(const std::string& path) {
    MethodRecord record;
    record.ProgramText.Set("LEVEL(100,1); UNTIL(>200); OPEN(0.5); LEVEL(-100,1); UNTIL(<-100); "
                           "CLOSE(0.5);");
    record.TimeMinText.Set("0");
    record.TimeMaxText.Set("2 s");
    record.Period = RoundToReal6(0.1);
    const double potentials[] = {0.05, 0.1, 0.15, 0.23,  0.2,   0.18, 0.16,  0.15,
                                 0.14, 0.1, 0.0,  -0.15, -0.12, -0.1, -0.08, -0.06};
    const double currents[] = {1e-7, 1e-7,  1e-7,  1e-7,  0, 0, 0, 0,
                               0,    -1e-7, -1e-7, -1e-7, 0, 0, 0, 0};
    Points points;
    for (int k = 0; k < 16; ++k)
        points.push_back({RoundToReal6(0.1 * k), currents[k], potentials[k]});
    ASSERT_TRUE(WriteDataFile(path, record, points).ok());
}

// The pixels where two pictures differ, with the first few named.
int Differences(const QImage& a, const QImage& b, std::string& where) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) && ++count <= 5)
                where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return count;
}

class QtPlot : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = testing::FreshDirectory("qt-plot");
        fs::current_path(dir_);
        WriteStyledConfiguration(dir_);
        WriteSteps(dir_ + "/steps.orx");
    }
    void TearDown() override { fs::current_path(previous_); }

    // The executable's PNG at a size, read back.
    QImage Plot(QSize size) {
        QProcess plot;
        plot.setWorkingDirectory(QString::fromStdString(dir_));
        plot.start(ORVANEX_EXECUTABLE, {"plot", "steps.orx", "--png", "plot.png", "--size",
                                        QString("%1x%2").arg(size.width()).arg(size.height())});
        EXPECT_TRUE(plot.waitForFinished(30000));
        EXPECT_EQ(plot.exitCode(), 0) << plot.readAllStandardError().toStdString();
        EXPECT_EQ(plot.readAllStandardError().toStdString(), "");
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(dir_ + "/plot.png"), "PNG"));
        return image;
    }

    fs::path previous_;
    std::string dir_;
};

TEST_F(QtPlot, ThePngIsTheWindowsBackBufferAfterOpeningTheFileAtStart) {
    // As the executable starts the window with a data file.
    RecordingDriver driver;
    qt::QtFramework ui(StandardKeys());
    MainWindow window(ui, driver);
    ui.Attach(&window);
    window.SetUp();
    window.Modules().files.OpenWhenShown("steps.orx");
    bool painted = false;
    ui.OnFirstPaint([&painted] { painted = true; });
    ui.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.Frame()));
    for (int i = 0; i < 300 && !(painted && ui.Caption() == "Orvanex - [steps.orx]"); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(painted);
    ASSERT_EQ(ui.Caption(), "Orvanex - [steps.orx]");
    ASSERT_EQ(window.Doc().Config.Graph.AxisPartition, 7) << "the styled orvanex.ini was read";

    // Its first client size is the plot's default where the screen allows it.
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    if (screen.height() >= 680) EXPECT_EQ(ui.ClientHeight(), WindowClientSize.height);
    EXPECT_EQ(ui.ClientWidth(), std::min(screen.width(), WindowClientSize.width));

    for (const QSize next : {QSize(), QSize(640, 430)}) {
        if (next.isValid()) {
            ui.Frame()->resize(next);
            QTest::qWait(100);
        }
        const QSize client(ui.ClientWidth(), ui.ClientHeight());
        SCOPED_TRACE(std::to_string(client.width()) + "x" + std::to_string(client.height()));
        QImage shown;
        for (int i = 0; i < 50 && shown.size() != client; ++i) {
            QTest::qWait(10);
            shown = ui.BackBufferPicture();
        }
        ASSERT_EQ(shown.size(), client);
        const QImage plotted = Plot(client);
        ASSERT_EQ(plotted.size(), client);
        std::string where;
        EXPECT_EQ(Differences(shown, plotted, where), 0) << "first at" << where;
        // The picture has the style's colours: the frame's inside, the data line.
        EXPECT_EQ(plotted.pixel(75, 75) & 0xFFFFFF, 0xFFFFD7u);
        bool dataLine = false;
        for (int y = 70; y < client.height() - 25 && !dataLine; ++y)
            for (int x = 70; x < client.width() - 60 && !dataLine; ++x)
                dataLine = (plotted.pixel(x, y) & 0xFFFFFF) == 0x008000u;
        EXPECT_TRUE(dataLine);
    }
    ui.Attach(nullptr);
}

} // namespace
} // namespace orvanex
