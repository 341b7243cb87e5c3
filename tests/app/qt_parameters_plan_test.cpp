// The plan of the parameters dialog in the real Qt dialog host: real key
// events in the program and period edits change the plan's text at once,
// and the plan sits below the other controls.

#include "app/main_window.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

// Drives the parameters dialog from inside its own modal loop and judges it afterwards. A callback
// registered before command 202 finds the controls by object name, takes the plan's text before
// and after each edit, and leaves with Escape. The texts and two heights are collected in locals
// of the test, which are checked once the command has returned.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using testing::WhenModal;

TEST(QtParametersPlan, FollowsTheKeysTypedAndSitsBelowTheOtherControls) {
    const std::string dir = testing::FreshDirectory("qt-parameters-plan");
    RecordingDriver driver;
    driver.SetElectrodes({2, 3, 4});
    qt::QtFramework ui;
    MainWindow window(ui, driver, StartupFiles{dir + "/orvanex.ini", dir});
    ui.Attach(&window);
    window.SetUp();
    ui.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.Frame()));

    std::vector<QString> seen;
    int planTop = 0, lowestOther = 0;
    WhenModal([&](QWidget* d) {
        auto* plan = d->findChild<QLabel*>("id112");
        auto* program = d->findChild<QPlainTextEdit*>("id101");
        auto* period = d->findChild<QLineEdit*>("id106");
        ASSERT_TRUE(plan && program && period);
        planTop = plan->mapTo(d, QPoint(0, 0)).y();
        // Only direct children count, because their geometry is already in dialog coordinates, the
        // same ones mapTo gives for the plan label.
        for (QWidget* w : d->findChildren<QWidget*>())
            if (w->parentWidget() == d && w->objectName() != "groupPlan")
                lowestOther = std::max(lowestOther, w->geometry().bottom());
        seen.push_back(plan->text());
        program->selectAll();
        QTest::keyClicks(program, "LEVEL(100,2);");
        seen.push_back(plan->text());
        period->selectAll();
        QTest::keyClicks(period, "20");
        seen.push_back(plan->text());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    window.OnCommand(202, CommandSource::Menu);
    // Detached by hand because window, declared after ui, is destroyed before it.
    ui.Attach(nullptr);

    // A failed assertion in the callback leaves only the callback, so this count guards the
    // indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].startsWith("Duration: 16 s\n")) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].startsWith("Duration: 2 s\n")) << seen[1].toStdString();
    // 2 s at a period of 20 ms makes 2000 / 20 = 100 points.
    EXPECT_TRUE(seen[2].contains("Points: 100 of 16000")) << seen[2].toStdString();
    EXPECT_GT(planTop, lowestOther);
}

} // namespace
} // namespace orvanex
