// The Run command in the real window on Qt's offscreen platform, on the
// simulated instrument's real clock: the window keeps repainting while the
// curve grows, menu, keys and buttons are off until the run ends, Escape
// and closing the window stop it.

#include "app/app_modules.h"
#include "app/main_window.h"
#include "app/run_command.h"
#include "platform/qt/qt_framework.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

// On a busy machine some windows of a real-clock run close late, and the
// window tells so after the run; such a notice is answered here, so that a
// test of something else goes on.
void AcceptLatePointNotices() {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->text().contains(" measured late: ")) box->accept();
    });
    timer->start();
}

class QtRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testing::FreshDirectory("qt-run");
        sim::SimulatorConfig config;
        config.cell = sim::CellKind::Resistor; // 1 Mohm: a straight line from -0.4 to 0.4 V
        config.seed = 9;
        config.lock_dir = dir + "/locks-" + std::to_string(getpid());
        instrument_ = std::make_unique<sim::SimulatedInstrument>(config);
        ui_ = std::make_unique<qt::QtFramework>();
        window_ = std::make_unique<MainWindow>(*ui_, *instrument_,
                                               StartupFiles{dir + "/orvanex.ini", dir});
        // A one-second ramp at 20 ms: 50 points.
        MethodRecord& method = window_->Doc().Methods.Methods[0];
        method.ProgramText.Set("Linear (-400,400,800);");
        method.Period = 0.02;
        method.TimeMaxText.Set("1 s");
        ui_->Attach(window_.get());
        window_->SetUp();
        ui_->Frame()->resize(800, 600);
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
        QTest::qWait(50);
        AcceptLatePointNotices();
    }
    void TearDown() override {
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
        instrument_.reset();
    }
    RunController& Run() { return window_->Modules().run; }
    // Pixels of the data line's colour in what the window shows now.
    int DataPixels() {
        QImage shown =
            ui_->Frame()->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) == qRgb(255, 0, 0)) ++n;
        return n;
    }
    bool CommandsOff() {
        bool off = !ui_->Frame()->menuBar()->isEnabled();
        for (int id : {201, 202, 203, 102, 103, 106})
            off = off && !ui_->StripWidget(id)->isEnabled();
        for (QShortcut* s : ui_->Shortcuts())
            off = off && !s->isEnabled();
        return off;
    }
    void WaitWhileRunning(int timeoutMs = 10000) {
        for (int waited = 0; Run().Running() && waited < timeoutMs; waited += 10)
            QTest::qWait(10);
        ASSERT_FALSE(Run().Running()) << "the run did not end";
    }

    std::unique_ptr<sim::SimulatedInstrument> instrument_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtRunTest, TheWindowShowsTheCurveGrowingWhileCommandsAreOff) {
    QTest::mouseClick(ui_->StripWidget(201), Qt::LeftButton);
    ASSERT_TRUE(Run().Running());

    std::vector<int> seen;
    bool alwaysOff = true;
    while (Run().Running()) {
        alwaysOff = alwaysOff && CommandsOff();
        EXPECT_EQ(ui_->StatusText(901), "Measuring");
        seen.push_back(DataPixels());
        QTest::qWait(100);
    }
    EXPECT_TRUE(alwaysOff);
    ASSERT_GE(seen.size(), 4u);
    const int final = DataPixels();
    EXPECT_GT(final, 300) << "a line across the frame";
    int growing = 0;
    for (std::size_t i = 1; i < seen.size(); ++i)
        growing += seen[i] > seen[i - 1];
    EXPECT_GE(growing, 3) << "drawn while measured, not at the end";
    EXPECT_LT(seen[seen.size() / 2], final);
    EXPECT_FALSE(CommandsOff());
    EXPECT_TRUE(ui_->Frame()->menuBar()->isEnabled());
    EXPECT_EQ(ui_->StatusText(901), "");
    EXPECT_EQ(window_->Doc().Data.size(), 50u);
}

TEST_F(QtRunTest, EscapeStopsTheRunAfterThePointInHand) {
    QTest::mouseClick(ui_->StripWidget(201), Qt::LeftButton);
    QTest::qWait(300);
    QTest::keyPress(ui_->Frame(), Qt::Key_Escape);
    WaitWhileRunning();
    QTest::keyRelease(ui_->Frame(), Qt::Key_Escape);
    const std::size_t kept = window_->Doc().Data.size();
    EXPECT_GT(kept, 2u);
    EXPECT_LT(kept, 50u);
    EXPECT_TRUE(window_->Doc().DataModified);
    EXPECT_FALSE(CommandsOff());
}

TEST_F(QtRunTest, ClosingTheWindowStopsTheRunThenAsksToSave) {
    QTest::mouseClick(ui_->StripWidget(201), Qt::LeftButton);
    QTest::qWait(300);
    std::string asked;
    // Answers the save question, whatever notice of the run came first.
    auto* answer = new QTimer(qApp);
    answer->setInterval(10);
    QObject::connect(answer, &QTimer::timeout, answer, [&asked, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Cancel)) return;
        asked = box->windowTitle().toStdString() + ": " + box->text().toStdString();
        box->button(QMessageBox::Cancel)->click();
        answer->deleteLater();
    });
    answer->start();
    ui_->Frame()->close();
    EXPECT_TRUE(ui_->Frame()->isVisible()) << "the window waits for the run";
    WaitWhileRunning();
    for (int i = 0; i < 100 && asked.empty(); ++i)
        QTest::qWait(10);
    EXPECT_EQ(asked, "Orvanex: Data not saved. Save the file?");
    EXPECT_TRUE(ui_->Frame()->isVisible()) << "Cancel keeps the window";
    EXPECT_GT(window_->Doc().Data.size(), 2u);
    EXPECT_LT(window_->Doc().Data.size(), 50u);
}

} // namespace
} // namespace orvanex
