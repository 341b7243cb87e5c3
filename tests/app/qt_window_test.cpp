// The real window on Qt's offscreen platform: menu texts and command numbers
// against MENU_1, the keys of MAIN_ACCEL, the strip's geometry, and that
// menu, keys and buttons reach the command table.

#include "app/main_window.h"
#include "platform/menu_resource.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scripted_framework.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

// Runs the main window on the real Qt framework with a recording driver, and compares its widgets
// with tables of expected values. The fixture gives each test a window that has been exposed and
// painted once. Input goes in as Qt key clicks, mouse clicks and triggered actions. What arrives
// is seen through spies put in place of the handlers in the command table, so those commands do
// none of their real work, while other checks read the document, the graph state or the widgets
// directly.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

class QtWindowTest : public ::testing::Test {
protected:
    // The order counts: the window is attached before its set-up, and the first-paint callback is
    // registered before Show so that the paint can't be missed. Exposure alone does not prove a
    // paint, hence the further wait of up to 100 x 10 ms.
    void SetUp() override {
        std::string dir = testing::FreshDirectory("qt-window");
        driver_.SetElectrodes({2, 3, 4});
        ui_ = std::make_unique<qt::QtFramework>();
        window_ =
            std::make_unique<MainWindow>(*ui_, driver_, StartupFiles{dir + "/orvanex.ini", dir});
        ui_->Attach(window_.get());
        window_->SetUp();
        bool painted = false;
        ui_->OnFirstPaint([&] { painted = true; });
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
        for (int i = 0; i < 100 && !painted; ++i)
            QTest::qWait(10);
        ASSERT_TRUE(painted);
    }
    // The window was built on *ui_, so it is detached and destroyed while the framework still
    // exists.
    void TearDown() override {
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }
    // Parses the menu's source text, so the expectations come from the resource and not from a
    // copy in the test. If the file can't be read, the && keeps the empty optional from being
    // dereferenced and the test is marked as failed.
    MenuTable Menu1() {
        auto text = ReadTextFile(ScriptedFramework::SourceResourceDirectory() + "/MENU_1.menu");
        MenuTable t;
        std::string error;
        EXPECT_TRUE(text && ParseMenuTable(*text, t, error)) << error;
        return t;
    }

    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtWindowTest, MenuBarIsMenu1) {
    // The message is evaluated only on failure, when the list has at least one entry for [0].
    EXPECT_TRUE(ui_->ResourceFaults().empty()) << ui_->ResourceFaults()[0];
    EXPECT_EQ(ui_->Frame()->windowTitle().toStdString(), "Orvanex");
    EXPECT_FALSE(ui_->Frame()->windowIcon().isNull());
    MenuTable menu1 = Menu1();
    QList<QAction*> popups = ui_->Frame()->menuBar()->actions();
    // Has to stop the test on a mismatch, since popups and entries are indexed in step below.
    ASSERT_EQ(popups.size(), qsizetype(menu1.popups.size()));
    for (int p = 0; p < popups.size(); ++p) {
        SCOPED_TRACE(menu1.popups[p].text);
        EXPECT_EQ(popups[p]->text().toStdString(), menu1.popups[p].text);
        QList<QAction*> items = popups[p]->menu()->actions();
        ASSERT_EQ(items.size(), qsizetype(menu1.popups[p].entries.size()));
        for (int i = 0; i < items.size(); ++i) {
            const MenuEntry& e = menu1.popups[p].entries[i];
            EXPECT_EQ(items[i]->isSeparator(), e.separator);
            if (e.separator) continue;
            // Each action carries its command number as its data. It is checked for the method
            // items too; only their text and check mark are passed over.
            EXPECT_EQ(items[i]->data().toInt(), e.command);
            if (e.command >= 510 && e.command <= 519)
                continue; // the method items are relabelled at set-up
            EXPECT_EQ(items[i]->text().toStdString(), e.text);
            // At start exactly these three may be marked; a mark on another item fails as well.
            EXPECT_EQ(items[i]->isChecked(),
                      e.command == 401 || e.command == 404 || e.command == 406)
                << e.command;
        }
    }
}

TEST_F(QtWindowTest, AcceleratorsAreMainAccelOnTheMainWindowOnly) {
    // Thirteen keys for eleven commands: T and X share 301, C and Y share 302.
    std::map<std::string, int> expected = {
        {"F2", 102}, {"F3", 103}, {"F5", 106}, {"R", 201}, {"P", 202}, {"M", 203}, {"D", 204},
        {"T", 301},  {"X", 301},  {"C", 302},  {"Y", 302}, {"V", 303}, {"F1", 701}};
    std::map<std::string, int> seen;
    std::map<int, int> fired;
    // The spy holds its own copy of the number, as it runs after the loop has ended. A shared
    // command gets its spy twice, and both count under the same number.
    for (const auto& [key, command] : expected)
        window_->Commands().Replace(command, "spy", [&fired, c = command] { ++fired[c]; });
    for (QShortcut* s : ui_->Shortcuts()) {
        EXPECT_EQ(s->context(), Qt::WindowShortcut);
        seen[s->key().toString().toStdString()] = 0;
    }
    // Equal sizes here and the presence of each expected key below together mean that the two sets
    // of keys are the same, with no extra shortcut.
    ASSERT_EQ(seen.size(), expected.size());
    for (const auto& [key, command] : expected) {
        ASSERT_TRUE(seen.count(key)) << key;
        QTest::keyClick(ui_->Frame(), QKeySequence(QString::fromStdString(key))[0].key());
    }
    // At least once, not exactly once, because the shared commands fire for both of their keys;
    // the exact 2 follows.
    for (const auto& [key, command] : expected)
        EXPECT_GE(fired[command], 1) << key;
    EXPECT_EQ(fired[301], 2);
    EXPECT_EQ(fired[302], 2);
}

TEST_F(QtWindowTest, StatusFieldsAndButtonsSitAtTheirClientCoordinates) {
    struct Expect {
        int id, x, y, w, h;
        const char* text;
    } expected[] = {
        {901, 10, 3, 75, 18, nullptr},    {902, 100, 3, 70, 18, nullptr},
        {903, 180, 4, 70, 18, nullptr},   {904, 260, 4, 70, 18, nullptr},
        {905, 340, 4, 50, 18, nullptr},   {906, 400, 4, 230, 18, nullptr},
        {201, 0, 22, 81, 25, "&Run"},     {202, 80, 22, 81, 25, "&Measur"},
        {203, 160, 22, 81, 25, "&Descr"}, {102, 240, 22, 81, 25, "Open"},
        {103, 320, 22, 81, 25, "Save"},   {106, 400, 22, 81, 25, "Print"},
    };
    // The widget's type picks the checks: buttons compare their text, labels must be empty, so the
    // null texts of the 90x rows are never read. Neighbouring buttons overlap by one pixel: the
    // first covers x 0 to 80 and the next begins at 80.
    for (const Expect& e : expected) {
        QWidget* w = ui_->StripWidget(e.id);
        ASSERT_TRUE(w) << e.id;
        EXPECT_EQ(w->geometry(), QRect(e.x, e.y, e.w, e.h)) << e.id;
        // A widget's geometry is relative to its parent, so the rectangle is in client coordinates
        // only if the parent is the central widget.
        EXPECT_EQ(w->parentWidget(), ui_->Frame()->centralWidget()) << e.id;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text().toStdString(), e.text);
            EXPECT_FALSE(b->isDefault());
        } else {
            EXPECT_TRUE(qobject_cast<QLabel*>(w)->text().isEmpty()) << e.id;
        }
    }
    // The client area is the plot's: PlotRect follows its size.
    QWidget* area = ui_->Frame()->centralWidget();
    const PlotRectangle& r = window_->Graph().State().PlotRect;
    // The margins are fixed: a client area of 640 by 430 would give Right 580 and Bottom 405.
    EXPECT_EQ(r.Right, area->width() - 60);
    EXPECT_EQ(r.Bottom, area->height() - 25);
}

TEST_F(QtWindowTest, MenuButtonsAndStatusTextsReachTheWindow) {
    std::vector<std::pair<int, int>> log; // command, source
    for (int c : {201, 106})
        window_->Commands().Replace(c, "spy", [&log, c] { log.push_back({c, 0}); });
    // Gives the button of 106 a handler apart from the one for its menu item.
    window_->Commands().ReplaceButton(106, "spy", [&log] { log.push_back({106, 1}); });
    QTest::mouseClick(ui_->StripWidget(201), Qt::LeftButton);
    QTest::mouseClick(ui_->StripWidget(106), Qt::LeftButton);
    ui_->MenuAction(106)->trigger();
    // 201 has no button handler of its own here, so its click falls to the common one and logs 0.
    // For 106 the click logs 1 and the menu item 0.
    EXPECT_EQ(log, (std::vector<std::pair<int, int>>{{201, 0}, {106, 1}, {106, 0}}));

    // Display mode by the menu; the slope item keeps its check when chosen.
    ui_->MenuAction(405)->trigger();
    EXPECT_TRUE(ui_->MenuAction(405)->isChecked());
    EXPECT_FALSE(ui_->MenuAction(404)->isChecked());
    EXPECT_EQ(window_->Doc().DisplayMode, DisplayPotentialCurrent);
    // 406 is already marked at start, and a lone checkable QAction would lose its mark when
    // triggered.
    ui_->MenuAction(406)->trigger();
    EXPECT_TRUE(ui_->MenuAction(406)->isChecked());

    ui_->SetStatusText(902, "1.25 s");
    // Shows that the text did arrive, so that the empty field after the repaint means something.
    EXPECT_EQ(qobject_cast<QLabel*>(ui_->StripWidget(902))->text().toStdString(), "1.25 s");
    window_->RepaintNow(); // the graph's redraw empties the read-out
    EXPECT_TRUE(qobject_cast<QLabel*>(ui_->StripWidget(902))->text().isEmpty());

    // While busy, nothing reacts.
    window_->SetBusy(true);
    EXPECT_FALSE(ui_->StripWidget(201)->isEnabled());
    EXPECT_FALSE(ui_->Frame()->menuBar()->isEnabled());
    window_->SetBusy(false);
    EXPECT_TRUE(ui_->StripWidget(201)->isEnabled());
}

TEST_F(QtWindowTest, F1OpensTheHelpIndexAndKeysDoNotActInsideADialog) {
    QTest::keyClick(ui_->Frame(), Qt::Key_F1);
    auto* viewer = ui_->Frame()->findChild<qt::HelpViewer*>("helpViewer");
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentPage().toStdString(), "qrc:/help/index.html");
    viewer->close();

    int runs = 0;
    // 201 is the command of the R key pressed in the dialog below.
    window_->Commands().Replace(201, "spy", [&runs] { ++runs; });
    // Registered ahead of the trigger, which returns only after the dialog has been closed by its
    // id1 button.
    orvanex::testing::WhenModal([](QWidget* about) {
        EXPECT_EQ(about->windowTitle().toStdString(), "Orvanex");
        QTest::keyClick(about, Qt::Key_R); // the main window's key, not the dialog's
        about->findChild<QPushButton*>("id1")->click();
    });
    ui_->MenuAction(703)->trigger();
    // Holds because the shortcuts have window context; an application-wide R would have counted a
    // run.
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace orvanex
