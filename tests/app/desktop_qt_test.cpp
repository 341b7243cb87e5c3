// The real window on Qt's offscreen platform as a desktop user meets it: the
// usual keys beside MAIN_ACCEL, a data file dropped on the window (a
// synthetic drop: the offscreen platform has no drag and drop of its own),
// and the size and position kept from one start to the next.

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/standard_keys.h"
#include "files/data_file.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

class DesktopQtTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::FreshDirectory("desktop-qt");
        // The window's placement goes to this test's own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(dir_ + "/config"));
        driver_.SetElectrodes({2, 3, 4});
        Open();
    }
    void TearDown() override { Close(); }

    void Open() {
        ui_ = std::make_unique<qt::QtFramework>(StandardKeys());
        window_ =
            std::make_unique<MainWindow>(*ui_, driver_, StartupFiles{dir_ + "/orvanex.ini", dir_});
        window_->Doc().StartDirectory = dir_;
        ui_->Attach(window_.get());
        window_->SetUp();
    }
    void Show() {
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
    }
    void Close() {
        if (!ui_) return;
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }

    // A data file with the default method and three points.
    std::string SavedFile(const std::string& name) {
        Document doc;
        ResetToDefaults(doc);
        doc.Data = {{1, 0, 0.1}, {2, 0, 0.11}, {3, 0, 0.12}};
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(SaveDataFile(doc, path).ok());
        return path;
    }

    // Drags `urls` over the client area and drops them; true when the window
    // took the drag.
    bool Drop(const QList<QUrl>& urls, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMimeData data;
        data.setUrls(urls);
        qt::MainFrame* frame = ui_->Frame();
        const QPoint at = frame->centralWidget()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &enter);
        const bool taken = enter.isAccepted();
        if (taken) {
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(frame, &drop);
        }
        QTest::qWait(50); // the file is opened after the drop
        return taken;
    }

    std::string dir_;
    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(DesktopQtTest, UsualKeysSendTheirCommandsBesideMainAccel) {
    Show();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } keys[] = {
        {Qt::Key_N, Qt::ControlModifier, ids::CmdNew},
        {Qt::Key_O, Qt::ControlModifier, ids::CmdOpen},
        {Qt::Key_S, Qt::ControlModifier, ids::CmdSave},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, ids::CmdSaveAs},
        {Qt::Key_P, Qt::ControlModifier, ids::CmdPrint},
        {Qt::Key_Q, Qt::ControlModifier, ids::CmdExit},
        // MAIN_ACCEL's own keys, among them the plain letter of a Ctrl key
        // and F1, which both tables name.
        {Qt::Key_P, Qt::NoModifier, ids::CmdParameters},
        {Qt::Key_F2, Qt::NoModifier, ids::CmdOpen},
        {Qt::Key_F1, Qt::NoModifier, ids::CmdHelpIndex},
    };
    std::map<int, int> fired;
    for (int c : {ids::CmdNew, ids::CmdOpen, ids::CmdSave, ids::CmdSaveAs, ids::CmdPrint,
                  ids::CmdExit, ids::CmdParameters, ids::CmdHelpIndex})
        window_->Commands().Replace(c, "spy", [&fired, c] { ++fired[c]; });
    for (const Key& k : keys) {
        fired.clear();
        QTest::keyClick(ui_->Frame(), k.key, k.modifiers);
        EXPECT_EQ(fired, (std::map<int, int>{{k.command, 1}}))
            << QKeySequence(QKeyCombination(k.modifiers, k.key)).toString().toStdString();
    }
    // F1 stays MAIN_ACCEL's alone: a second shortcut of it would make both ambiguous.
    for (const auto& [s, command] : ui_->StandardShortcuts()) {
        EXPECT_EQ(s->context(), Qt::WindowShortcut);
        EXPECT_NE(s->key(), QKeySequence(Qt::Key_F1));
    }
    EXPECT_EQ(ui_->StandardShortcuts().size(), 6u);

    // While the commands are off (a run), the usual keys are off too.
    ui_->SetCommandsEnabled(false);
    fired.clear();
    QTest::keyClick(ui_->Frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(fired.empty());
    ui_->SetCommandsEnabled(true);
    QTest::keyClick(ui_->Frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(fired[ids::CmdOpen], 1);
}

TEST_F(DesktopQtTest, CtrlOShowsTheOpenDialogAsF2Does) {
    Show();
    for (Qt::Key key : {Qt::Key_O, Qt::Key_F2}) {
        // The shortcuts act in the active window; a closed dialog leaves none.
        ui_->Frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui_->Frame()));
        bool isOpenDialog = false;
        testing::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            isOpenDialog = dialog && dialog->acceptMode() == QFileDialog::AcceptOpen;
            modal->close();
        });
        QTest::keyClick(ui_->Frame(), key, key == Qt::Key_O ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(isOpenDialog) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(DesktopQtTest, ADroppedDataFileOpensAsOpenWould) {
    Show();
    const std::string path = SavedFile("dropped.orx");
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(path))}));
    EXPECT_EQ(window_->Modules().files.DataFilePath(), path);
    EXPECT_EQ(window_->Doc().Data.size(), 3u);
    EXPECT_EQ(ui_->Caption(), "Orvanex - [dropped.orx]");
}

TEST_F(DesktopQtTest, DataFilesDroppedWithCtrlBecomeOverlaysAndOpenNothing) {
    Show();
    window_->Doc().Data = {{1, 0, 0.5}};
    window_->Doc().DataModified = true;
    const std::string a = SavedFile("a.orx"), b = SavedFile("b.orx");
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(a)),
                      QUrl::fromLocalFile(QString::fromStdString(b))},
                     Qt::ControlModifier));
    ASSERT_EQ(window_->Doc().Overlays.size(), 2u);
    EXPECT_EQ(window_->Doc().Overlays[1].name, "b.orx");
    // Nothing was asked and the unsaved point stays.
    EXPECT_EQ(window_->Doc().Data.size(), 1u);
    EXPECT_TRUE(window_->Doc().DataModified);
    EXPECT_TRUE(window_->Modules().files.DataFilePath().empty());
}

TEST_F(DesktopQtTest, ADropAsksToSaveUnsavedDataFirst) {
    Show();
    const std::string path = SavedFile("second.orx");
    window_->Doc().Data = {{1, 0, 0.5}};
    window_->Doc().DataModified = true;
    // Cancel keeps the unsaved data; No lets the file replace them.
    for (auto answer : {QMessageBox::Cancel, QMessageBox::No}) {
        QString asked;
        testing::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            asked = box->text();
            box->button(answer)->click();
        });
        EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(path))}));
        for (int i = 0; i < 100 && asked.isEmpty(); ++i)
            QTest::qWait(10);
        QTest::qWait(50);
        EXPECT_EQ(asked.toStdString(), "Data not saved. Save the file?");
        if (answer == QMessageBox::Cancel) {
            EXPECT_EQ(window_->Doc().Data.size(), 1u);
            EXPECT_TRUE(window_->Modules().files.DataFilePath().empty());
        } else {
            EXPECT_EQ(window_->Doc().Data.size(), 3u);
            EXPECT_EQ(window_->Modules().files.DataFilePath(), path);
        }
    }
}

TEST_F(DesktopQtTest, OnlyADataFileIsTakenAndNotWhileCommandsAreOff) {
    Show();
    const std::string text = dir_ + "/notes.txt";
    std::ofstream(text) << "1 2 3\n";
    const std::string data = SavedFile("UPPER.ORX");
    // Not a data file, not a local file, nothing at all: refused, nothing opened.
    EXPECT_FALSE(Drop({QUrl::fromLocalFile(QString::fromStdString(text))}));
    EXPECT_FALSE(Drop({QUrl("https://example.org/a.orx")}));
    EXPECT_FALSE(Drop({}));
    EXPECT_TRUE(window_->Modules().files.DataFilePath().empty());
    // While a run holds the commands off, a drop is refused like them.
    ui_->SetCommandsEnabled(false);
    EXPECT_FALSE(Drop({QUrl::fromLocalFile(QString::fromStdString(data))}));
    ui_->SetCommandsEnabled(true);
    // Of several files, the first data file; the extension in any case.
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(text)),
                      QUrl::fromLocalFile(QString::fromStdString(data))}));
    EXPECT_EQ(window_->Modules().files.DataFilePath(), data);
}

TEST_F(DesktopQtTest, ADataFileThatCannotBeReadIsReportedAndChangesNothing) {
    Show();
    const std::string bad = dir_ + "/broken.orx";
    std::ofstream(bad) << "not a data file";
    window_->Doc().Data = {{1, 0, 0.5}};
    QString told;
    testing::WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) told = box->text();
        modal->close();
    });
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(bad))}));
    for (int i = 0; i < 100 && told.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(told.contains("broken.orx")) << told.toStdString();
    EXPECT_EQ(window_->Doc().Data.size(), 1u);
    EXPECT_TRUE(window_->Modules().files.DataFilePath().empty());
}

TEST_F(DesktopQtTest, TheWindowKeepsItsSizeAndPositionForTheNextStart) {
    // The first start: nothing kept, the first size stays.
    EXPECT_FALSE(ui_->RestoreWindowPlacement());
    const QSize first = ui_->Frame()->size();
    Show();
    ui_->Frame()->setGeometry(130, 90, 700, 500);
    QTest::qWait(20);
    const QRect placed = ui_->Frame()->geometry();
    EXPECT_TRUE(ui_->SaveWindowPlacement());
    const std::string file = qt::QtFramework::PlacementFile();
    EXPECT_EQ(file, dir_ + "/config/orvanex/window.conf");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/orvanex.ini"));
    Close();

    Open();
    EXPECT_TRUE(ui_->RestoreWindowPlacement());
    Show();
    EXPECT_EQ(ui_->Frame()->geometry(), placed);
    Close();

    // A file that is not Qt's placement: the first size again, no failure.
    std::ofstream(file, std::ios::trunc) << "[General]\ngeometry=@ByteArray(nonsense)\n";
    Open();
    EXPECT_FALSE(ui_->RestoreWindowPlacement());
    EXPECT_EQ(ui_->Frame()->size(), first);
}

TEST_F(DesktopQtTest, TheSettingsNameTheWindowsInstrumentAndKeepItOnSaving) {
    EXPECT_EQ(qt::QtFramework::ConfiguredInstrument(), "");
    const std::string file = qt::QtFramework::PlacementFile();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::trunc) << "[General]\ninstrument= scpi+tcp://lab-smu:5025 \n";
    EXPECT_EQ(qt::QtFramework::ConfiguredInstrument(), "scpi+tcp://lab-smu:5025");
    Show();
    EXPECT_TRUE(ui_->SaveWindowPlacement());
    EXPECT_EQ(qt::QtFramework::ConfiguredInstrument(), "scpi+tcp://lab-smu:5025");
}

} // namespace
} // namespace orvanex
