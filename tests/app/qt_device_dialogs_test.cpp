// The input selection and the module test in the real Qt dialog host on the
// offscreen platform, opened by their commands and worked with real events.

#include "app/main_window.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Opens two device dialogs in the real Qt host and compares what they show and store with the
// driver's state. The fixture joins a recording driver, the Qt framework and the main window. Each
// test hands Run an action that works the open dialog and copies what it sees into locals, which
// are checked once the dialog has closed.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using testing::WhenModal;

// Looks the control up by object name, such as "id101" for 101, and yields null when it is missing
// or is not a W.
template <class W> W* ControlOf(QWidget* dialog, int id) {
    return dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
}

class QtDeviceDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testing::FreshDirectory("qt-device-dialogs");
        ui_ = std::make_unique<qt::QtFramework>();
        window_ =
            std::make_unique<MainWindow>(*ui_, driver_, StartupFiles{dir + "/orvanex.ini", dir});
        ui_->Attach(window_.get());
        window_->SetUp();
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
    }
    // The framework lets go of the window pointer first; the window, built on *ui_, then goes
    // before ui_ itself.
    void TearDown() override {
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }
    // The action is armed before the command, since OnCommand returns only after the modal dialog
    // has closed. Locals captured by reference stay alive throughout.
    void Run(int command, std::function<void(QWidget*)> act) {
        WhenModal(std::move(act));
        window_->OnCommand(command, CommandSource::Menu);
    }

    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtDeviceDialogsTest, AdcInputIsChosenWithTheKeyboard) {
    driver_.SetModuleNames("Bench ADC", "d", "k", "t");
    QString caption, firstItem;
    int count = 0, atOpen = -1;
    Run(601, [&](QWidget* d) {
        caption = d->windowTitle();
        auto* list = ControlOf<QComboBox>(d, 101);
        ASSERT_TRUE(list);
        count = list->count();
        atOpen = list->currentIndex();
        firstItem = list->itemText(0);
        list->setFocus();
        // Two steps down from the opening index 2 give 4, the AdcInput expected after button 1.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::mouseClick(ControlOf<QPushButton>(d, 1), Qt::LeftButton);
    });
    EXPECT_EQ(caption, "Bench ADC");
    EXPECT_EQ(count, 8);
    EXPECT_EQ(atOpen, 2);
    EXPECT_EQ(firstItem, "Input 0");
    EXPECT_EQ(window_->Doc().Config.AdcInput, 4);
}

TEST_F(QtDeviceDialogsTest, ModuleTestFillsItsFieldsOnTheTimerAndFollowsTheModules) {
    QString caption, emptyAtOpen = "unset", adcName, dacAfterUnplug;
    bool filled = false, turned = false;
    Run(702, [&](QWidget* d) {
        caption = d->windowTitle();
        auto* adc = ControlOf<QLabel>(d, 101);
        auto* adcState = ControlOf<QLabel>(d, 102);
        auto* dacState = ControlOf<QLabel>(d, 104);
        ASSERT_TRUE(adc && adcState && dacState);
        emptyAtOpen = adc->text() + adcState->text();
        // qWaitFor keeps the event loop running, so the dialog's timer can fire meanwhile; it
        // gives up after 2000 ms.
        filled = QTest::qWaitFor([&] { return adcState->text() == "OK"; }, 2000);
        adcName = adc->text();
        driver_.SetReady(true, false, true, true);
        turned = QTest::qWaitFor([&] { return dacState->text() == "not ready"; }, 2000);
        QTest::mouseClick(ControlOf<QPushButton>(d, 1), Qt::LeftButton);
    });
    EXPECT_EQ(caption, "Test of modules used");
    EXPECT_EQ(emptyAtOpen, "");
    EXPECT_TRUE(filled);
    EXPECT_EQ(adcName, "Recording ADC");
    EXPECT_TRUE(turned);
}

} // namespace
} // namespace orvanex
