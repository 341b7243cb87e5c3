// The method dialogs in the real Qt dialog host on the offscreen platform:
// typed into with key events, confirmed, and the Methods menu read back.

#include "app/ids.h"
#include "app/main_window.h"
#include "app/methods.h"
#include "platform/qt/qt_framework.h"
#include "tests/files/test_support.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using testing::WhenModal;

// Controls are found by object name, so id 101 is looked up as "id101". The result is null when
// the dialog has no such child, and the casts made on it then give null too.
QWidget* ControlOf(QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

class QtMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver_.SetElectrodes({2, 3, 4});
        ui_ = std::make_unique<qt::QtFramework>();
        window_ = std::make_unique<MainWindow>(*ui_, driver_,
                                               StartupFiles{dir_ / "orvanex.ini", dir_.path()});
        ui_->Attach(window_.get());
        window_->SetUp();
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
    }
    void TearDown() override {
        // The window is detached before it is destroyed, since the host was given its bare
        // pointer. It must also go before the host, because it was built on `*ui_`.
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }
    // Opens the dialog of `command`, types `text` into edit 101 and presses OK.
    void TypeAndConfirm(int command, const QString& text, QString* caption = nullptr) {
        // The callback is registered before the command is sent, because the dialog runs inside
        // OnCommand. It captures `text` and `caption` by reference, so it has to run before this
        // function returns.
        WhenModal([&](QWidget* d) {
            if (caption) *caption = d->windowTitle();
            auto* edit = qobject_cast<QLineEdit*>(ControlOf(d, MethodNameEdit));
            ASSERT_TRUE(edit);
            // Selecting the text first makes the keys replace what the dialog put there instead of
            // adding to it.
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::mouseClick(qobject_cast<QPushButton*>(ControlOf(d, DialogOk)), Qt::LeftButton);
        });
        window_->OnCommand(command, CommandSource::Menu);
    }

    testing::ScratchDir dir_;
    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtMethodsTest, InsertAndDeleteThroughTheirDialogs) {
    EXPECT_EQ(ui_->MenuItemText(519), "&0 - Standard");
    EXPECT_TRUE(ui_->IsMenuItemChecked(519));

    QString caption;
    TypeAndConfirm(ids::CmdInsertMethod, "A name of more than twenty", &caption);
    EXPECT_EQ(caption, "Insert method");
    // The name is cut to 20 characters, and the cut falls just after "than", so the trailing space
    // is part of the stored name.
    EXPECT_EQ(window_->Doc().Methods.MethodNames[0].str(), "A name of more than ");
    // The menu counts against the array: the new method is in slot 0 yet shows as number 1 on item
    // 519, while Standard moves up to 518 as number 0.
    EXPECT_EQ(ui_->MenuItemText(518), "&0 - Standard");
    EXPECT_EQ(ui_->MenuItemText(519), "&1 - A name of more than ");
    EXPECT_TRUE(ui_->IsMenuItemChecked(519));
    EXPECT_FALSE(ui_->IsMenuItemChecked(518));

    TypeAndConfirm(ids::CmdDeleteMethod, "1", &caption);
    EXPECT_EQ(caption, "Delete method");
    // A MethodCount of 0 still means one method, as item 519 shows. The typed "1" was the menu's
    // number for the inserted method.
    EXPECT_EQ(window_->Doc().Methods.MethodCount, 0);
    EXPECT_FALSE(ui_->HasMenuItem(518));
    EXPECT_EQ(ui_->MenuItemText(519), "&0 - Standard");
    EXPECT_TRUE(ui_->IsMenuItemChecked(519));
}

} // namespace
} // namespace orvanex
