// Faults seen in the real window under an X server, each driven through the
// real Qt widgets on the offscreen platform: Save as with the text filter,
// the picture after a change of size, Escape during a run, the About box's
// texts and the first edit of a dialog.

#include "app/app_modules.h"
#include "app/help_about.h"
#include "app/main_window.h"
#include "app/run_command.h"
#include "display/axis_dialogs.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/text_export.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_framework.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unistd.h>

// Puts the real widgets through sequences of clicks, keys and resizes and checks the files,
// pictures, texts and measured points that result. QtWindow bundles framework and window for the
// tests that need a whole application, on a recording driver or a simulated instrument. The Escape
// tests also use a scripted window, where a measuring thread can be held at an exact moment, and
// the dialog tests need no window at all. Modal dialogs block their caller, so wherever one is
// expected, WhenModal is given its handler before the action that opens the dialog.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using testing::WhenModal;

// Returns an empty string when the file does not exist, which the Save as test reports as nothing
// written.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real window on a driver, with its frame at `size`, shown and painted.
struct QtWindow {
    std::unique_ptr<qt::QtFramework> ui;
    std::unique_ptr<MainWindow> window;

    // The size is set and the paint callback registered before Show, so the first picture already
    // has the wanted size and its painting cannot be missed. Failures are recorded with EXPECT
    // because ASSERT needs a plain return, which a constructor does not allow.
    QtWindow(Driver& driver, const std::string& dir, QSize size = {800, 600}) {
        ui = std::make_unique<qt::QtFramework>();
        window = std::make_unique<MainWindow>(*ui, driver, StartupFiles{dir + "/orvanex.ini", dir});
        window->Doc().StartDirectory = dir;
        ui->Attach(window.get());
        window->SetUp();
        bool painted = false;
        ui->OnFirstPaint([&painted] { painted = true; });
        ui->Frame()->resize(size);
        ui->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(ui->Frame()));
        // Being exposed does not yet mean being painted, so the window gets up to about 2 s more
        // to draw itself.
        for (int i = 0; i < 200 && !painted; ++i)
            QTest::qWait(10);
        EXPECT_TRUE(painted);
    }
    ~QtWindow() {
        // Detached first, so the framework no longer points to the window while that is being
        // destroyed.
        ui->Attach(nullptr);
        window.reset();
        ui.reset();
    }
    QWidget* Area() const { return ui->Frame()->centralWidget(); }
};

// ---------------------------------------------------------------------------
// Save as through Qt's own file dialog

class WindowFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::FreshDirectory("window-faults");
        driver_.SetElectrodes({2, 3, 4});
    }
    RecordingDriver driver_;
    std::string dir_;
};

// Goes to `directory`, picks filter `row` of the dialog's type list and types
// the file's name, as the user does with the keyboard, then confirms.
void ChooseInFileDialog(QWidget* modal, const std::string& directory, int row,
                        const QString& name) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_TRUE(dialog) << "no file dialog: " << modal->metaObject()->className();
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(types && edit);
    dialog->setDirectory(QString::fromStdString(directory));
    ASSERT_EQ(types->count(), 3);
    types->setFocus();
    // Home makes the start independent of the filter offered: for row 2, Home and two presses of
    // Down end at index 2.
    QTest::keyClick(types, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(types, Qt::Key_Down);
    ASSERT_EQ(types->currentIndex(), row);
    edit->setFocus();
    // Selecting everything first makes the typed name replace a suggested one instead of being
    // added to it.
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST_F(WindowFaults, SaveAsWritesWhatTheFilterChosenInQtsFileDialogSays) {
    enum Kind { Data, Text, Csv };
    struct Row {
        int filter; // 0-based row of the type list
        const char* typed;
        const char* name; // the file written
        Kind kind;
    } rows[] = {{1, "curve.txt", "curve.txt", Text},
                {0, "curve.orx", "curve.orx", Data},
                {1, "named.orx", "named.orx", Text},
                {2, "curve.csv", "curve.csv", Csv},
                // The CSV filter names its own extension; the text filter
                // takes the data file's.
                {2, "bare", "bare.csv", Csv},
                {1, "bare", "bare.orx", Text}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Each row starts with an empty directory and a new window, so neither a file nor a
        // remembered filter from the row before can make it pass.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        QtWindow w(driver_, dir_);
        Document& doc = w.window->Doc();
        doc.Data = {{0, -4e-7, -0.1}, {0.01, -3.9e-7, -0.09}};
        doc.DataModified = true;
        doc.Untitled = true;
        const std::string path = dir_ + "/" + row.name;

        WhenModal([&](QWidget* m) { ChooseInFileDialog(m, dir_, row.filter, row.typed); });
        w.ui->MenuAction(104)->trigger();

        const std::string written = ReadWhole(path);
        ASSERT_FALSE(written.empty()) << "nothing written";
        // The document counts filters from 1 and the list from 0: row 2 of the list is stored as
        // 3.
        EXPECT_EQ(doc.SaveFilterIndex, row.filter + 1);
        if (row.kind == Text) {
            EXPECT_EQ(written.substr(0, 9), "Orvanex\r\n") << "not the text export";
            EXPECT_TRUE(written == FormatTextExport(doc));
        } else if (row.kind == Csv) {
            EXPECT_TRUE(written == FormatCsvExport(doc)) << written;
        }
        if (row.kind != Data) {
            // An export does not count as saving: the document stays untitled and modified, so its
            // points are still treated as unsaved.
            EXPECT_EQ(w.ui->Caption(), "Orvanex") << "the caption never names an export";
            EXPECT_TRUE(doc.Untitled);
            EXPECT_TRUE(doc.DataModified);
        } else {
            // Each of the two points adds 20 bytes to a fixed 1644, which makes 1684.
            EXPECT_EQ(written.size(), 1644u + 2 * 20u) << "a data file";
            EXPECT_EQ(w.ui->Caption(), "Orvanex - [" + std::string(row.name) + "]");
            EXPECT_FALSE(doc.Untitled);
        }

        // The next Save as offers the filter chosen last.
        int offered = -1;
        WhenModal([&](QWidget* m) {
            if (auto* types = m->findChild<QComboBox*>("fileTypeCombo"))
                offered = types->currentIndex();
            // Closing the dialog cancels it, and a cancelled Save as must leave the stored filter
            // as it was.
            m->close();
        });
        w.ui->MenuAction(104)->trigger();
        EXPECT_EQ(offered, row.filter);
        EXPECT_EQ(doc.SaveFilterIndex, row.filter + 1);
    }
}

// ---------------------------------------------------------------------------
// The picture after a change of size

TEST_F(WindowFaults, AChangeOfSizeLeavesNothingOfTheOldPicture) {
    struct Row {
        QSize to;
        bool duringRun; // the size changes while a run holds the window
    } rows[] = {{{560, 420}, false}, {{980, 700}, false}, {{560, 420}, true}, {{980, 700}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.to.width()) + "x" + std::to_string(row.to.height()) +
                     (row.duringRun ? " during a run" : ""));
        // A window opened at the final size serves as the model, so no stored picture is needed
        // and the desktop's fonts do not matter. Both windows live side by side on the same
        // driver.
        QtWindow reference(driver_, dir_, row.to);
        const QImage expected = reference.ui->BackBufferPicture();
        ASSERT_EQ(expected.size(), reference.Area()->size());

        QtWindow w(driver_, dir_, {800, 600});
        // SetBusy stands in for a run, without measured points that would change the picture. The
        // wait after the resize lets its event arrive while the window is still busy, and only
        // then is it released.
        if (row.duringRun) w.window->SetBusy(true);
        w.ui->Frame()->resize(row.to);
        QTest::qWait(50);
        if (row.duringRun) w.window->SetBusy(false);
        ASSERT_EQ(w.Area()->size(), reference.Area()->size());
        QImage shown;
        // The repaint may take a few rounds of the event loop. The image starts out null, so at
        // least one picture is taken, and the loop ends early on a match.
        for (int i = 0; i < 100 && shown != expected; ++i) {
            QTest::qWait(10);
            shown = w.ui->BackBufferPicture();
        }
        ASSERT_EQ(shown.size(), expected.size());
        int stale = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                stale += shown.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(stale, 0) << "pixels that differ from a window opened at this size";
    }
}

// ---------------------------------------------------------------------------
// Escape during a run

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

class WindowFaultsRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testing::FreshDirectory("window-faults-run");
        sim::SimulatorConfig config;
        config.cell = sim::CellKind::Resistor;
        config.seed = 9;
        config.lock_dir = dir + "/locks-" + std::to_string(getpid());
        instrument_ = std::make_unique<sim::SimulatedInstrument>(config);
        w_ = std::make_unique<QtWindow>(*instrument_, dir);
        // A one-second ramp at 20 ms: 50 points.
        MethodRecord& method = w_->window->Doc().Current;
        method.ProgramText.Set("Linear (-400,400,800);");
        method.Period = 0.02;
        method.TimeMaxText.Set("1 s");
        AcceptLatePointNotices();
    }
    void TearDown() override {
        w_.reset();
        instrument_.reset();
    }
    RunController& Run() { return w_->window->Modules().run; }
    void StartRun() {
        QTest::mouseClick(w_->ui->StripWidget(201), Qt::LeftButton);
        ASSERT_TRUE(Run().Running());
    }
    void WaitWhileRunning() {
        for (int waited = 0; Run().Running() && waited < 60000; waited += 10)
            QTest::qWait(10);
        ASSERT_FALSE(Run().Running()) << "the run did not end";
    }
    std::size_t Points() { return w_->window->Doc().Data.size(); }
    int Measured() {
        MeasurementRun* run = Run().CurrentRun();
        return run ? run->MeasuredCount() : -1;
    }

    std::unique_ptr<sim::SimulatedInstrument> instrument_;
    std::unique_ptr<QtWindow> w_;
};

TEST_F(WindowFaultsRun, ATapOfEscapeBetweenTwoPointsStopsTheRun) {
    // Ten seconds of points, so that the tap comes long before the end
    // however slowly the machine runs the test.
    w_->window->Doc().Current.ProgramText.Set("Linear (-400,400,80);");
    StartRun();
    // Once the run is under way (its progress, not a time).
    for (int waited = 0; Measured() < 3 && Run().Running() && waited < 30000; waited += 5)
        QTest::qWait(5);
    const int before = Measured();
    ASSERT_GE(before, 3);
    // Press and release in one go: over long before the run next looks.
    QTest::keyClick(w_->ui->Frame(), Qt::Key_Escape);
    EXPECT_FALSE(w_->ui->IsKeyDown(Key::Escape));
    WaitWhileRunning();
    EXPECT_GE(Points(), std::size_t(before));
    EXPECT_LT(Points(), 500u);
}

TEST_F(WindowFaultsRun, AnEscapeWhoseReleaseWasLostIsNotHeldInTheNextRun) {
    // The About box closes on the press; its release never reaches the
    // application.
    WhenModal([](QWidget* about) { QTest::keyPress(about, Qt::Key_Escape); });
    w_->ui->MenuAction(703)->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(w_->ui->IsKeyDown(Key::Escape));

    // A press in the window whose release is lost to a change of the active
    // window.
    QTest::keyPress(w_->ui->Frame(), Qt::Key_Escape);
    // Makes sure the key really counts as held before the focus moves away; without this the check
    // after the change of window could pass for nothing.
    ASSERT_TRUE(w_->ui->IsKeyDown(Key::Escape));
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(w_->ui->IsKeyDown(Key::Escape));
    other.hide();
    // The frame becomes active again before the run starts, so the run takes place in the same
    // situation as in normal use.
    w_->ui->Frame()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w_->ui->Frame()));

    StartRun();
    WaitWhileRunning();
    // A full 50 points show that neither lost release was taken for a held key or a waiting press.
    EXPECT_EQ(Points(), 50u) << "presses from before the run do not stop it";
}

TEST(WindowFaultsScripted, TheRunTakesAPressOfEscapeMadeBetweenItsLooks) {
    // On the scripted window the measuring thread is held inside point 3
    // while Escape goes down and up again.
    testing::WindowFixture f;
    std::mutex mutex;
    std::condition_variable changed;
    int conversions = 0;
    bool reached = false, open = false;
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    // Called on the measuring thread. Waiting on the condition releases the mutex, which lets the
    // test thread take it and set open; the predicate guards against spurious wake-ups and against
    // a notification sent before the wait began. The same mutex protects the counter and both
    // flags.
    f.driver.SetRawFunction([&](double) -> std::uint16_t {
        std::unique_lock lock(mutex);
        if (++conversions == 250) {
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }
        return 33768;
    });
    f.Start();
    // A press before the run is no press for it.
    f.ui.SetKeyDown(Key::Escape, true);
    f.ui.SetKeyDown(Key::Escape, false);
    f.ui.PressKey("R");
    {
        std::unique_lock lock(mutex);
        // Limited to 20 s, so a run that never gets this far fails the check instead of waiting
        // for ever.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return reached; }));
    }
    // Both changes happen while the measuring thread is held, so it cannot look at the key in
    // between. Only afterwards is it let go.
    f.ui.SetKeyDown(Key::Escape, true);
    f.ui.SetKeyDown(Key::Escape, false);
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // The measurement has to finish before the posted tasks are run, so that whatever it posted is
    // dealt with before the points are counted.
    f.window->Modules().run.WaitForMeasurement();
    f.ui.RunPostedTasks();
    // Points count from 0: with point 3 in hand, points 0 to 3 are kept, which makes four.
    EXPECT_EQ(f.Doc().Data.size(), 4u) << "stopped after the point in hand";
}

// ---------------------------------------------------------------------------
// An instrument that stops answering

// The real window while a driver call does not return: its timer names the
// call in a question of its own, and Yes ends the program with status 4.
// The sampling thread is held inside point 3 until the test lets it go.
TEST(WindowFaultsHang, TheWindowNamesTheCallThatDoesNotReturnAndOffersToEndTheProgram) {
    const std::string dir = testing::FreshDirectory("window-faults-hang");
    RecordingDriver driver;
    std::mutex mutex;
    std::condition_variable changed;
    int conversions = 0;
    bool reached = false, open = false;
    driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    driver.SetRawFunction([&](double) -> std::uint16_t {
        std::unique_lock lock(mutex);
        if (++conversions == 250) {
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }
        return 33768;
    });
    QtWindow w(driver, dir);
    RunController& run = w.window->Modules().run;
    std::vector<int> ended;
    run.SetProgramEnd([&ended](int status) { ended.push_back(status); });
    std::string asked;
    std::vector<std::string> told; // the notices after the run
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&asked, &told] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box->button(QMessageBox::Yes) && box->button(QMessageBox::No)) {
            asked = box->text().toStdString();
            box->button(QMessageBox::Yes)->click();
        } else {
            told.push_back(box->text().toStdString());
            box->accept();
        }
    });
    answer.start();

    QTest::mouseClick(w.ui->StripWidget(201), Qt::LeftButton);
    ASSERT_TRUE(run.Running());
    auto held = [&] {
        std::lock_guard lock(mutex);
        return reached;
    };
    // A guard only: the question comes after the watch timer's own ticks.
    for (int waited = 0; (!held() || asked.empty()) && waited < 60000; waited += 10)
        QTest::qWait(10);
    EXPECT_THAT(asked, ::testing::StartsWith("The instrument did not answer AdcStartConversion "
                                             "for 5.1 s. The 3 points measured so far are kept "
                                             "in the run's journal"));
    EXPECT_THAT(asked, ::testing::HasSubstr("End the program now?"));
    EXPECT_EQ(ended, std::vector<int>{RunController::HungInstrumentStatus});
    EXPECT_TRUE(run.Running()) << "the call has still not returned";

    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    for (int waited = 0; run.Running() && waited < 60000; waited += 10)
        QTest::qWait(10);
    ASSERT_FALSE(run.Running());
    EXPECT_EQ(ended.size(), 1u) << "asked once";
    // The recording driver's clock is virtual and stood still through the
    // hang: once the call returned, the run ended on its stalled clock.
    EXPECT_THAT(told, ::testing::ElementsAre(::testing::HasSubstr("clock did not advance")));
    EXPECT_EQ(w.window->Doc().Data.size(), 3u) << "the points measured before the hang";
}

// ---------------------------------------------------------------------------
// Dialogs

class DialogFaults : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setFont(font_); }
    // Taken when the fixture is built, before a test changes the application's font. TearDown puts
    // it back even after a failure, since the font is shared by all tests in the process.
    QFont font_ = QApplication::font();
};

TEST_F(DialogFaults, EveryTextOfTheAboutBoxIsShownWhole) {
    // The desktop's font decides how wide the texts are.
    for (int points : {0, 9, 11, 14}) {
        // 0 leaves the desktop's own font size; the others replace it. The font is set before the
        // dialog is created, so the layout is worked out with it.
        SCOPED_TRACE(points);
        QFont font = font_;
        if (points) font.setPointSize(points);
        QApplication::setFont(font);
        int labels = 0;
        WhenModal([&](QWidget* about) {
            for (QLabel* label : about->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) continue;
                ++labels;
                SCOPED_TRACE(label->text().toStdString());
                const QSize needed = label->sizeHint();
                EXPECT_LE(needed.width(), label->width());
                EXPECT_LE(needed.height(), label->height());
                // Nor cut by the frame around it or the dialog's edge.
                for (QWidget* p = label->parentWidget(); p; p = p->parentWidget()) {
                    // A label can be large enough for its text and still be cut by what surrounds
                    // it: one 120 wide at x = 100 in a frame 200 wide loses 20 pixels. Its
                    // rectangle is therefore checked against each ancestor up to and including the
                    // dialog.
                    const QRect inParent(label->mapTo(p, QPoint(0, 0)), label->size());
                    EXPECT_TRUE(p->rect().contains(inParent)) << p->objectName().toStdString();
                    if (p == about) break;
                }
            }
            QTest::keyClick(about, Qt::Key_Escape);
        });
        AboutDialog dialog;
        EXPECT_EQ(qt::RunModalDialog(nullptr, AboutResource, dialog), DialogCancel);
        // Guards against a pass with nothing checked, as would happen if the search found no
        // labels.
        EXPECT_EQ(labels, 3);
    }
}

TEST_F(DialogFaults, TypingIntoTheFirstEditOfANewDialogReplacesItsText) {
    double period = 0.01; // shown as "10"
    PeriodDialog dialog(period);
    std::string seen;
    WhenModal([&](QWidget* m) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(m));
        // Takes whatever has the focus instead of looking the edit up, because where the focus
        // starts is part of what is tested.
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(edit) << "the focus is not in an edit";
        EXPECT_EQ(edit->objectName().toStdString(), "id101");
        // The whole text must be selected for typing to replace it; otherwise the old digits would
        // stay and mix with the new, as in 1025 or 2510.
        EXPECT_EQ(edit->selectedText().toStdString(), "10");
        QTest::keyClicks(edit, "25");
        seen = edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(qt::RunModalDialog(nullptr, PeriodResource, dialog), DialogOk);
    EXPECT_EQ(seen, "25");
    // 25 ms is 0.025 s. The dialog stores the value rounded, so the expected value goes through
    // the same rounding to compare exactly.
    EXPECT_EQ(period, RoundToReal6(0.025)) << "as the record stores it";
}

} // namespace
} // namespace orvanex
