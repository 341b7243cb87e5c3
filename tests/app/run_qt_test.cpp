// The Run command in the real window on Qt's offscreen platform: the window
// keeps repainting while the curve grows, menu, keys and buttons are off
// until the run ends, Escape and closing the window stop it. The sampling
// thread is held at given points (GatedDriver), so each look at the window
// belongs to a known point of the run however the machine schedules the two
// threads.

#include "app/app_modules.h"
#include "app/main_window.h"
#include "app/run_command.h"
#include "platform/qt/qt_framework.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/gated_driver.h"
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

// Drives the main window through a simulated one-second ramp and checks what the user sees and can
// do meanwhile. The fixture builds the instrument, the Qt framework and then the window on both,
// and takes them down in reverse. Each test starts the run with a click on strip widget 201 and
// lets time pass with QTest::qWait, which keeps delivering Qt's events where a plain sleep would
// stall the window. The number of points left in the document tells a complete run, 50, from a
// stopped one.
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
        config.clock = sim::ClockKind::Virtual;
        config.lock_dir = dir + "/locks-" + std::to_string(getpid());
        instrument_ = std::make_unique<sim::SimulatedInstrument>(config);
        gate_ = std::make_unique<testing::GatedDriver>(*instrument_, [this] { return Measured(); });
        ui_ = std::make_unique<qt::QtFramework>();
        window_ =
            std::make_unique<MainWindow>(*ui_, *gate_, StartupFiles{dir + "/orvanex.ini", dir});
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
        gate_->Open();
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
        gate_.reset();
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
    void WaitWhileRunning() {
        for (int waited = 0; Run().Running() && waited < GuardMs; waited += 10)
            QTest::qWait(10);
        ASSERT_FALSE(Run().Running()) << "the run did not end";
    }
    // Starts a run that stops before its point `held`, and returns once the
    // sampling thread waits there with the points before it published.
    void StartHeldAt(int held) {
        gate_->Allow(held);
        QTest::mouseClick(ui_->StripWidget(201), Qt::LeftButton);
        ASSERT_TRUE(Run().Running());
        HoldAt(held);
    }
    void HoldAt(int held) {
        gate_->Allow(held);
        for (int waited = 0; !(gate_->Waiting() && Measured() == held) && waited < GuardMs;
             waited += 5)
            QTest::qWait(5);
        ASSERT_TRUE(gate_->Waiting()) << "the run did not reach point " << held;
        ASSERT_EQ(Measured(), held);
    }
    int Measured() {
        MeasurementRun* run = Run().CurrentRun();
        return run ? run->MeasuredCount() : -1;
    }
    // A guard against a hang only: every wait ends on the run's progress.
    static constexpr int GuardMs = 60000;

    std::unique_ptr<sim::SimulatedInstrument> instrument_;
    std::unique_ptr<testing::GatedDriver> gate_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtRunTest, TheWindowShowsTheCurveGrowingWhileCommandsAreOff) {
    // A look at the window after 10, 20, 30 and 40 of the 50 points, each
    // while the run waits for the next point: what is shown was drawn while
    // measured, not at the end.
    ASSERT_NO_FATAL_FAILURE(StartHeldAt(10));
    std::vector<int> seen;
    for (int held = 10; held <= 40; held += 10) {
        SCOPED_TRACE(held);
        ASSERT_NO_FATAL_FAILURE(HoldAt(held));
        EXPECT_TRUE(CommandsOff());
        EXPECT_EQ(ui_->StatusText(901), "Measuring");
        // The plotting thread follows the published count: wait until the
        // window shows more than at the last look.
        const int before = seen.empty() ? 0 : seen.back();
        int now = DataPixels();
        for (int waited = 0; now <= before && waited < GuardMs; waited += 10) {
            QTest::qWait(10);
            now = DataPixels();
        }
        EXPECT_GT(now, before) << "the points up to " << held << " are not shown";
        seen.push_back(now);
    }
    gate_->Open();
    WaitWhileRunning();
    const int final = DataPixels();
    EXPECT_GT(final, 300) << "a line across the frame";
    EXPECT_LT(seen.back(), final);
    EXPECT_FALSE(CommandsOff());
    EXPECT_TRUE(ui_->Frame()->menuBar()->isEnabled());
    EXPECT_EQ(ui_->StatusText(901), "");
    EXPECT_EQ(window_->Doc().Data.size(), 50u);
}

TEST_F(QtRunTest, EscapeStopsTheRunAfterThePointInHand) {
    ASSERT_NO_FATAL_FAILURE(StartHeldAt(5));
    QTest::keyPress(ui_->Frame(), Qt::Key_Escape);
    gate_->Open();
    WaitWhileRunning();
    QTest::keyRelease(ui_->Frame(), Qt::Key_Escape);
    EXPECT_EQ(window_->Doc().Data.size(), 6u) << "the five points and the one in hand";
    EXPECT_TRUE(window_->Doc().DataModified);
    EXPECT_FALSE(CommandsOff());
}

TEST_F(QtRunTest, ClosingTheWindowStopsTheRunThenAsksToSave) {
    ASSERT_NO_FATAL_FAILURE(StartHeldAt(5));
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
    gate_->Open();
    WaitWhileRunning();
    for (int waited = 0; waited < GuardMs && asked.empty(); waited += 10)
        QTest::qWait(10);
    EXPECT_EQ(asked, "Orvanex: Data not saved. Save the file?");
    EXPECT_TRUE(ui_->Frame()->isVisible()) << "Cancel keeps the window";
    EXPECT_EQ(window_->Doc().Data.size(), 6u) << "the five points and the one in hand";
}

} // namespace
} // namespace orvanex
