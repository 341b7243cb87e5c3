// Against the CUPS server that cups_print_test.sh starts (CUPS_SERVER): the
// main window prints through the Qt framework, and Cancel pressed in the
// "Report printing" window while the page spools halts the job. Skipped
// without such a server.

#include "app/ids.h"
#include "app/main_window.h"
#include "platform/qt/qt_framework.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

QWidget* CancelWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PIABORT" && w->isVisible()) return w;
    return nullptr;
}

struct CupsWindow : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("CUPS_SERVER") || !std::getenv("ORVANEX_CUPS_TEST"))
            GTEST_SKIP() << "run by cups_print_test.sh against its own CUPS server";
        dir = std::filesystem::path(::testing::TempDir()) / "cups-window";
        std::filesystem::create_directories(dir);
        window = std::make_unique<MainWindow>(
            ui, driver, StartupFiles{(dir / "orvanex.ini").string(), dir.string()});
        ui.Attach(window.get());
        window->SetUp();
        window->Doc().Data = {{0, 0, -0.2}, {8, 0, 0.1}, {16, 0, 0.3}};
    }
    void TearDown() override {
        if (window) ui.Attach(nullptr);
    }
    qt::QtFramework ui;
    RecordingDriver driver;
    std::filesystem::path dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(CupsWindow, CancelWhileThePageSpoolsHaltsTheJob) {
    // Pressed at the third look at the events: the job is in the queue and
    // part of the page has been sent.
    bool pressed = false, windowText = false;
    int looks = 0;
    QTimer ticks;
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (++looks != 3) return;
        QWidget* cancel = CancelWindow();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->windowTitle().toStdString(), "Report printing");
        auto* label = cancel->findChild<QLabel*>("id101");
        windowText = label && label->text() == "Printing in progress...";
        auto* button = cancel->findChild<QAbstractButton*>("id102");
        ASSERT_NE(button, nullptr);
        button->click();
        pressed = true;
    });
    ticks.start();
    std::string message;
    testing::WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) message = box->text().toStdString();
        modal->close();
    });
    window->OnCommand(ids::CmdPrint, CommandSource::Button);
    ticks.stop();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(windowText);
    EXPECT_EQ(message, "Printing Halted");
    EXPECT_EQ(CancelWindow(), nullptr);
    EXPECT_FALSE(window->Busy());
}

TEST_F(CupsWindow, TheButtonPrintsOnTheDefaultPrinter) {
    bool windowUp = false;
    QTimer::singleShot(0, [&] { windowUp = CancelWindow() != nullptr; });
    window->OnCommand(ids::CmdPrint, CommandSource::Button);
    EXPECT_TRUE(windowUp);
    EXPECT_EQ(CancelWindow(), nullptr);
}

} // namespace
} // namespace orvanex
