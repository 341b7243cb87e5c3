// The Qt dialog host and standard dialogs on the offscreen platform: dialog
// resources built by name with their numbered controls, notifications routed
// to the plain dialog class, message box answers, the help viewer.

#include "platform/qt/dialog_layouts.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_surface.h"
#include "tests/platform/qt_test_support.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

// Drives real dialog windows, message boxes and the help viewer and checks both what reaches the
// plain dialog class and what the caller gets back. A modal call blocks, so each test that shows a
// modal window first arms WhenModal, whose timer fires inside the nested event loop and presses a
// button or key there, which lets the call return. RecordingDialog keeps what it was told in its
// own members, to be read once the window has closed. The macro registers the QApplication that
// these widgets and timers need.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex::qt {
namespace {

using orvanex::testing::WhenModal;

// Leaves the meaning of OK and Cancel to the base class: OnCommand only notes the id before
// handing the command on.
class RecordingDialog : public Dialog {
public:
    std::vector<int> commands;
    int ticks = 0;
    bool drew = false;
    void SetUp(DialogControls& c) override {
        // Started with each dialog, so a test that closes the window at once may finish with ticks
        // still at 0.
        c.SetTimer(1, 20);
        caption = c.Caption();
    }
    void OnCommand(DialogControls& c, int id, Notification n) override {
        commands.push_back(id);
        Dialog::OnCommand(c, id, n);
    }
    void OnTimer(DialogControls& c, int id) override {
        ++ticks;
        // Killed from within its own tick, so a second tick would show up as a count above one.
        c.KillTimer(id);
        auto surface = c.AcquireSurface();
        if (surface) {
            surface->SelectBrush(Brush{MakeColour(255, 0, 0)});
            surface->Rectangle({2, 2, 12, 12});
            // Set only after a surface was obtained and drawn on, so the flag does not tell which
            // pixels changed.
            drew = true;
        }
    }
    std::string caption;
};

TEST(QtDialogHost, BuildsTheAboutResourceWithItsTextsAndIcons) {
    ASSERT_TRUE(HasDialogLayout("ABOUT"));
    EXPECT_FALSE(HasDialogLayout("NO_SUCH_DIALOG"));
    RecordingDialog dialog;
    // Built directly rather than run, so its controls can be examined without an event loop.
    QtDialogWindow window(nullptr, "ABOUT", dialog);
    ASSERT_TRUE(window.Valid());
    EXPECT_EQ(window.Caption(), "Orvanex");
    EXPECT_TRUE(window.HasControl(1));
    auto* ok = qobject_cast<QPushButton*>(window.Control(1));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text().toStdString(), "&OK");
    EXPECT_TRUE(ok->isDefault());
    QStringList texts;
    int icons = 0;
    // Icons are labels too, with a pixmap in place of text, so one pass over the labels gathers
    // both.
    for (QLabel* l : window.findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) texts << l->text();
        if (!l->pixmap().isNull()) ++icons;
    }
    EXPECT_TRUE(texts.contains("Measurement system and program"));
    EXPECT_TRUE(texts.contains("\"Orvanex\""));
    EXPECT_TRUE(texts.contains("v. 3.0"));
    EXPECT_EQ(icons, 2); // ICON_1 in the frame, ICON_2 below it
}

TEST(QtDialogHost, TextsSetOnLabelsAreNeverMarkup) {
    RecordingDialog dialog;
    QtDialogWindow window(nullptr, "PARAMETERS", dialog);
    ASSERT_TRUE(window.Valid());
    // In its default format a QLabel guesses from the text whether it is rich text and would
    // render these tags, so the host must set the format itself.
    window.SetText(108, "<b>Input</b> <img src=x>");
    auto* label = qobject_cast<QLabel*>(window.Control(108));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.Text(108), "<b>Input</b> <img src=x>");
}

TEST(QtDialogHost, OkAndEscapeReachTheDialogClassAndEndTheDialog) {
    {
        RecordingDialog dialog;
        // Must come before RunModalDialog, which does not return until the dialog has ended. The
        // button is found by its object name, "id" followed by the control number.
        WhenModal([](QWidget* w) { w->findChild<QPushButton*>("id1")->click(); });
        EXPECT_EQ(RunModalDialog(nullptr, "ABOUT", dialog), DialogOk);
        // One entry only: a click must not reach the class twice.
        EXPECT_EQ(dialog.commands, std::vector<int>{1});
        EXPECT_EQ(dialog.caption, "Orvanex");
    }
    {
        RecordingDialog dialog;
        WhenModal([](QWidget* w) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers before it returns, so the event can live on the stack.
            QApplication::sendEvent(w, &esc);
        });
        EXPECT_EQ(RunModalDialog(nullptr, "ABOUT", dialog), DialogCancel);
        EXPECT_EQ(dialog.commands, std::vector<int>{2}); // Escape is the Cancel command
    }
    RecordingDialog none;
    // An unknown name opens no window and gives the same result as a cancelled dialog. WhenModal
    // is not armed here, as it would report that no window appeared.
    EXPECT_EQ(RunModalDialog(nullptr, "NO_SUCH_DIALOG", none), DialogCancel);
}

TEST(QtDialogHost, DialogTimersTickAndTheClientAreaTakesDrawing) {
    RecordingDialog dialog;
    // This callback returns with the dialog still open. That is allowed, because WhenModal closes
    // it by force only after 3000 ms.
    WhenModal([&](QWidget* w) {
        // Give the 20 ms timer time to tick, then close.
        QTimer::singleShot(200, w, [w] { w->findChild<QPushButton*>("id1")->click(); });
    });
    EXPECT_EQ(RunModalDialog(nullptr, "ABOUT", dialog), DialogOk);
    // 200 ms leaves room for about ten periods of 20 ms, so a count of one shows that KillTimer
    // took effect.
    EXPECT_EQ(dialog.ticks, 1); // killed by its first tick
    EXPECT_TRUE(dialog.drew);
}

TEST(QtDialogHost, ModelessDialogStaysOpenWhileTheCallerGoesOn) {
    RecordingDialog dialog;
    auto modeless = OpenModelessDialog(nullptr, "ABOUT", dialog);
    ASSERT_TRUE(modeless);
    EXPECT_TRUE(modeless->IsOpen());
    // A cast to a reference throws if the controls are not a Qt window, which fails the test.
    auto& window = dynamic_cast<QtDialogWindow&>(modeless->Controls());
    EXPECT_TRUE(window.isVisible());
    window.findChild<QPushButton*>("id1")->click();
    // The click is handled at once, with no event loop running, and the handle can still be asked
    // after the window has closed.
    EXPECT_FALSE(modeless->IsOpen());
    // Unlike the modal call, an unknown name can be told apart here, by the null handle.
    EXPECT_EQ(OpenModelessDialog(nullptr, "NO_SUCH_DIALOG", dialog), nullptr);
}

TEST(QtMessageBox, ShowsTextCaptionIconAndReturnsTheAnswer) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton press;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::YesNoCancel, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        QString seenText, seenTitle;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // Each box needs its own WhenModal, since one call acts on a single window only.
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // A failed ASSERT leaves only this lambda. The watchdog then closes the box so that
            // the loop can go on.
            ASSERT_TRUE(box);
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenIcon = box->icon();
            box->button(c.press)->click();
        });
        MessageAnswer a = RunMessageBox(nullptr, {"Data not saved. Save the file?", "Orvanex",
                                                  c.buttons, MessageIcon::Exclamation});
        EXPECT_EQ(a, c.answer);
        EXPECT_EQ(seenText.toStdString(), "Data not saved. Save the file?");
        EXPECT_EQ(seenTitle.toStdString(), "Orvanex");
        EXPECT_EQ(seenIcon, QMessageBox::Warning);
    }
    // Escape on Yes/No/Cancel is Cancel.
    WhenModal([](QWidget* w) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &esc);
    });
    EXPECT_EQ(RunMessageBox(
                  nullptr, {"q", "Orvanex", MessageButtons::YesNoCancel, MessageIcon::Exclamation}),
              MessageAnswer::Cancel);
}

TEST(QtHelpViewer, OpensTheIndexAndReportsAMissingHelpFile) {
    QWidget owner;
    HelpViewer* viewer = HelpViewer::ShowIndex(&owner, "ORVANEX.HLP");
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentPage().toStdString(), "qrc:/help/index.html");
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Orvanex help"));
    // The same viewer is reused for the next request.
    EXPECT_EQ(HelpViewer::ShowIndex(&owner, "KVELCAL.HLP"), viewer);
    EXPECT_EQ(viewer->CurrentPage().toStdString(), "qrc:/help/calibration.html");
    // A missing file is reported as text inside the viewer already open.
    HelpViewer::ShowIndex(&owner, "NOTHERE.HLP");
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("NOTHERE.HLP cannot be found"));
}

TEST(QtCommonDialogs, ConvertsColoursFontsAndFilters) {
    EXPECT_EQ(ToQColor(0x00FF0000), QColor(0, 0, 255)); // 0x00BBGGRR
    // Red is the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x00030201.
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), 0x00030201u);
    LogicalFont f;
    f.Height = -16;
    f.Weight = 700;
    f.Italic = 1;
    // The second argument supplies the fields that a QFont cannot carry.
    LogicalFont back = FromQFont(ToQFont(f), f);
    EXPECT_EQ(back.Height, -16);
    EXPECT_EQ(back.Weight, 700);
    EXPECT_EQ(back.Italic, 1);
    EXPECT_EQ(back.OutPrecision, f.OutPrecision); // fields Qt does not know stay
    // The pattern is already in the label, so it is not appended again; "Text" below lacks it and
    // gets " (*.txt)".
    EXPECT_EQ(QtFilterText({"Measuring data  (*.orx)", "*.orx"}).toStdString(),
              "Measuring data  (*.orx)");
    EXPECT_EQ(QtFilterText({"Text", "*.txt"}).toStdString(), "Text (*.txt)");
}

// The ":/" prefix reads from resources linked into the program, so a file left out of the resource
// list fails here under its own path.
TEST(QtResources, MenuKeysIconsAndHelpAreCompiledIn) {
    for (const char* path :
         {":/MENU_1.menu", ":/MAIN_ACCEL.accel", ":/icons/ICON_1.svg", ":/icons/ICON_2.svg",
          ":/help/index.html", ":/help/program.html", ":/help/style.css"})
        EXPECT_TRUE(QFile::exists(path)) << path;
}

} // namespace
} // namespace orvanex::qt
