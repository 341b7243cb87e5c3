// The parameters, description, axis and period dialogs in the real Qt dialog
// host on the offscreen platform: each is opened by its command, typed into
// by control number with real key events, confirmed, and the record checked.

#include "app/ids.h"
#include "app/main_window.h"
#include "platform/qt/qt_framework.h"
#include "tests/app/window_fixture.h"
#include "tests/platform/qt_test_support.h"
#include "tests/support/recording_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

// Drives the editing, graph setup and analysis dialogs with key and mouse events, then compares
// the document, the menu marks, the pixels or the clipboard with what was entered. Run arms an
// action for the next modal window and sends the menu command; inside the action TypeInto and
// Press reach controls by number. Where a dialog opens a box of its own, a second WhenModal is
// armed before the press that raises it. In these dialogs button 1 confirms and button 2 leaves.
// The last test needs no dialog and checks a status field's tooltip.
ORVANEX_QT_TEST_ENVIRONMENT;

namespace orvanex {
namespace {

using testing::WhenModal;

// Returns a plain QWidget, null if no child has that object name; callers cast it to the class
// they need.
QWidget* ControlOf(QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

// Replaces the text of edit `id` by typing, as the user would.
void TypeInto(QWidget* dialog, int id, const QString& text) {
    QWidget* w = ControlOf(dialog, id);
    // A failed ASSERT leaves only this helper, not the calling test, so the message names the
    // control that was missing.
    ASSERT_TRUE(w) << "no control " << id;
    // Both edit classes are handled because they share no selectAll in a common base. With
    // everything selected, the first typed key replaces the old text.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->selectAll();
    else
        FAIL() << "control " << id << " is no edit";
    QTest::keyClicks(w, text);
}

// A real click at the button's centre. If the button opens a modal box, the call returns only
// after that box is closed, so the box's answer must be armed beforehand.
void Press(QWidget* dialog, int id) {
    auto* b = qobject_cast<QPushButton*>(ControlOf(dialog, id));
    ASSERT_TRUE(b) << "no button " << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

class QtEditDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testing::FreshDirectory("qt-edit-dialogs");
        // Set before the window is built, so that the electrode count 3 entered in the parameters
        // dialog is among those the driver lists.
        driver_.SetElectrodes({2, 3, 4});
        ui_ = std::make_unique<qt::QtFramework>();
        window_ =
            std::make_unique<MainWindow>(*ui_, driver_, StartupFiles{dir + "/orvanex.ini", dir});
        ui_->Attach(window_.get());
        window_->SetUp();
        ui_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_->Frame()));
    }
    // Detaching comes first so that the framework keeps no pointer to a destroyed window; the
    // window holds a reference to *ui_ and must go before it.
    void TearDown() override {
        ui_->Attach(nullptr);
        window_.reset();
        ui_.reset();
    }
    // Blocks until the dialog is closed, so the checks after it see the finished record and the
    // locals filled by the action.
    void Run(int command, std::function<void(QWidget*)> act) {
        WhenModal(std::move(act));
        window_->OnCommand(command, CommandSource::Menu);
    }
    Document& Doc() { return window_->Doc(); }

    RecordingDriver driver_;
    std::unique_ptr<qt::QtFramework> ui_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(QtEditDialogsTest, ParametersDialog) {
    QString caption, hardware;
    bool openAfterEnter = false;
    Run(202, [&](QWidget* d) {
        caption = d->windowTitle();
        hardware = qobject_cast<QLabel*>(ControlOf(d, 108))->text();
        TypeInto(d, 101, "LEVEL(100,2);");
        QTest::keyClick(ControlOf(d, 101), Qt::Key_Return); // a new line, not OK
        // Uses keyClicks and not TypeInto, which would select everything and wipe the LEVEL line
        // typed above.
        QTest::keyClicks(ControlOf(d, 101), "OPEN(1);");
        openAfterEnter = d->isVisible();
        TypeInto(d, 102, "-5");
        TypeInto(d, 103, "5 uA");
        TypeInto(d, 106, "20");
        TypeInto(d, 107, "3");
        Press(d, 1);
    });
    EXPECT_EQ(caption, "Measurement parameters");
    EXPECT_EQ(hardware, "Input 2");
    EXPECT_TRUE(openAfterEnter);
    const MethodRecord& r = Doc().Current;
    // The one Return typed in the edit is stored as a CR LF pair, and no line end is added after
    // the last line.
    EXPECT_EQ(r.ProgramText.str(), "LEVEL(100,2);\r\nOPEN(1);");
    EXPECT_EQ(r.CurrentMaxText.str(), "5 uA");
    // The period is typed in milliseconds and kept in seconds: 20 becomes 0.02, rounded the same
    // way as the record so that exact comparison holds.
    EXPECT_EQ(r.Period, RoundToReal6(0.02));
    EXPECT_EQ(Doc().Config.Electrodes, 3);
    EXPECT_TRUE(ui_->IsMenuItemChecked(402));
    EXPECT_FALSE(ui_->IsMenuItemChecked(401));
    EXPECT_EQ(r.TimeMaxText.str(), "3 s"); // the new program lasts 3 s
    // The current maximum was given as 5 uA, so the 100 in LEVEL(100,2) counts as microamperes:
    // 100e-6 A.
    EXPECT_DOUBLE_EQ(Doc().Program.Points[1].Value, 100e-6);
    // Confirming must also update the stored method, not only the current record.
    EXPECT_EQ(Doc().Methods.Methods[0], r);
}

TEST_F(QtEditDialogsTest, DescriptionDialogTakesEnterAsANewLine) {
    bool okIsDefault = true, openAfterEnter = false;
    Run(203, [&](QWidget* d) {
        // Were button 1 the default, Enter could confirm the dialog; the multi-line edit has to
        // receive it as text.
        okIsDefault = qobject_cast<QPushButton*>(ControlOf(d, 1))->isDefault();
        TypeInto(d, 101, "Cell 4");
        QTest::keyClick(ControlOf(d, 101), Qt::Key_Return);
        QTest::keyClick(ControlOf(d, 101), Qt::Key_Enter);
        QTest::keyClicks(ControlOf(d, 101), "Operator: ");
        // The key and its text are passed separately here. The two UTF-8 bytes decode to one
        // character, which the record holds as the single byte E9.
        QTest::sendKeyEvent(QTest::Click, ControlOf(d, 101), Qt::Key_Eacute,
                            QString::fromUtf8("\xC3\xA9"), Qt::NoModifier);
        QTest::keyClicks(ControlOf(d, 101), "mile");
        openAfterEnter = d->isVisible();
        Press(d, 1);
    });
    EXPECT_FALSE(okIsDefault);
    EXPECT_TRUE(openAfterEnter);
    // Return and keypad Enter each give one CR LF, hence the empty line between the two texts.
    EXPECT_EQ(Doc().Current.Description.str(), "Cell 4\r\n\r\nOperator: \xE9mile");
    EXPECT_EQ(Doc().Methods.Methods[0].Description, Doc().Current.Description);
}

// The program and description edits hold at most their record's length:
// what is typed or pasted beyond it is cut to the room left, and the text
// already there stays whole, every character as it was.
TEST_F(QtEditDialogsTest, FullMultiLineEditKeepsItsTextAndTakesOnlyWhatFits) {
    struct Case {
        int command;
        std::size_t limit;
    };
    for (const Case c : {Case{203, 1000}, Case{202, 500}}) {
        SCOPED_TRACE(c.command);
        // A no-break space (Windows-1252 A0) at position 1, then the edit filled up.
        const std::string full = "A\xA0" + std::string(c.limit - 3, 'x') + "Z";
        TextField<1001> description;
        description.Set(full);
        if (c.command == 203)
            Doc().Current.Description = description;
        else
            Doc().Current.ProgramText.Set(full);
        StoreCurrentMethod(Doc());
        Run(c.command, [&](QWidget* d) {
            auto* edit = qobject_cast<QPlainTextEdit*>(ControlOf(d, 101));
            ASSERT_TRUE(edit);
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(2);
            // textCursor() hands out a copy, so a moved cursor has no effect on the edit until it
            // is set back.
            edit->setTextCursor(cursor);
            QTest::keyClicks(edit, "qq"); // no room left
            cursor.setPosition(2);
            // Selects positions 2 to 4, three x characters. Replacing them frees room for three,
            // so "12345" is cut to "123".
            cursor.setPosition(5, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
            edit->insertPlainText("12345"); // three of the five fit
            // The text is no program: its warning is accepted as it is.
            if (c.command == 202)
                WhenModal([](QWidget* box) {
                    // Armed before button 1 is pressed, because that press does not return while
                    // the warning is open.
                    if (auto* m = qobject_cast<QMessageBox*>(box))
                        m->button(QMessageBox::Yes)->click();
                });
            Press(d, 1);
        });
        // The literal is split because a hex escape takes in all hex digits that follow; "\xA0123"
        // would be read as one escape. Three x characters were replaced, so limit - 6 remain and
        // the length is again the limit.
        const std::string expected = "A\xA0"
                                     "123" +
                                     std::string(c.limit - 6, 'x') + "Z";
        EXPECT_EQ(c.command == 203 ? Doc().Current.Description.str()
                                   : Doc().Current.ProgramText.str(),
                  expected);
    }
}

// The three dialogs run in turn on one window, so the checks at the end see the sum of their
// changes. No button is clicked: Return in the single-line edit has to reach the default button.
TEST_F(QtEditDialogsTest, AxisDialogsAcceptWithEnterOnTheDefaultButton) {
    struct Case {
        int command;
        const char* caption;
        const char* min;
        const char* max;
    };
    for (const Case& c :
         {Case{301, "Time axis", "0", "2 min"}, Case{302, "Current axis", "-1", "1 uA"},
          Case{303, "Potential axis", "-2", "2 V"}}) {
        SCOPED_TRACE(c.caption);
        QString caption;
        Run(c.command, [&](QWidget* d) {
            caption = d->windowTitle();
            TypeInto(d, 101, c.min);
            TypeInto(d, 102, c.max);
            QTest::keyClick(ControlOf(d, 102), Qt::Key_Return);
        });
        EXPECT_EQ(caption, c.caption);
    }
    const Document& doc = Doc();
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "2 min");
    // "2 min" is kept as typed in the record, while the axis holds seconds: 2 * 60 = 120.
    EXPECT_DOUBLE_EQ(doc.TimeAxis.Max, 120);
    EXPECT_EQ(doc.Current.CurrentMaxText.str(), "1 uA");
    EXPECT_EQ(doc.CurrentAxis.UnitName, "uA");
    EXPECT_DOUBLE_EQ(doc.Program.Points[2].Value, 400e-6); // recompiled in uA
    EXPECT_EQ(doc.Current.PotentialMinText.str(), "-2");
    EXPECT_DOUBLE_EQ(doc.PotentialAxis.Min, -2);
    EXPECT_EQ(doc.Methods.Methods[0], doc.Current);
}

// Two modal levels are nested here: the message box opens while the period dialog is still
// running.
TEST_F(QtEditDialogsTest, PeriodDialogKeepsItsOwnBoxAndStaysOpenOnBadInput) {
    QString shown, boxText, boxTitle;
    bool openAfterBox = false;
    Run(305, [&](QWidget* d) {
        shown = qobject_cast<QLineEdit*>(ControlOf(d, 101))->text();
        TypeInto(d, 101, "10x");
        // Has to be armed before the press below, which raises the box and waits for its answer.
        WhenModal([&](QWidget* box) {
            boxTitle = box->windowTitle();
            if (auto* m = qobject_cast<QMessageBox*>(box)) {
                boxText = m->text();
                m->button(QMessageBox::Ok)->click();
            }
        });
        Press(d, 1); // returns once the box is answered
        openAfterBox = d->isVisible();
        TypeInto(d, 101, "2.5");
        Press(d, 1);
    });
    EXPECT_EQ(shown, "10");
    EXPECT_EQ(boxTitle, "Measurement period");
    EXPECT_EQ(boxText, "Invalid value of period");
    EXPECT_TRUE(openAfterBox);
    // 2.5 ms is stored as 0.0025 s; the rejected "10x" leaves no trace in the record.
    EXPECT_EQ(Doc().Current.Period, RoundToReal6(0.0025));
    EXPECT_EQ(Doc().Methods.Methods[0].Period, Doc().Current.Period);
}

// The graph setup dialog in the real host: the preview lies inside the
// "Colors" box, clear of every control, and appears half a second after the
// dialog; a radio button and the colour chooser restyle it at once, and
// Cancel leaves the window's graph as it was.
TEST_F(QtEditDialogsTest, GraphSetupDialogPreviewsTheStyleAndCancelKeepsTheGraph) {
    // QRect's right and bottom are the last pixels inside: 136 + 98 - 1 = 233 and 38 + 112 - 1 =
    // 149. The loops and comparisons below therefore include them.
    const QRect area(136, 38, 98, 112); // the preview's frame, dialog pixels
    // Taken before the dialog opens, to be compared pixel by pixel after Cancel.
    const QImage graphBefore = ui_->BackBufferPicture();
    QString caption;
    bool areaInColours = false, buttonsRightOfArea = true, noneAlone = false;
    QStringList overlapping;
    QColor early, frame, inside, data, program, chosenInside;
    int marksBefore = 0, marksAfterNone = 0;
    const auto markPixels = [&](const QImage& shot) { // in the default grey of the mark lines
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += shot.pixelColor(x, y) == QColor(128, 128, 128);
        return n;
    };
    Run(602, [&](QWidget* d) {
        caption = d->windowTitle();
        QWidget* box = ControlOf(d, 111);
        // Positions are mapped to the dialog first, since a widget's own coordinates are relative
        // to its parent, and area is in dialog pixels.
        areaInColours = QRect(box->mapTo(d, QPoint(0, 0)), box->size()).contains(area);
        for (QWidget* w : d->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            // The box is left out because it is meant to enclose the area; hidden widgets and Qt's
            // unnamed inner children don't count either.
            if (w == box || !w->isVisible() || !(name.startsWith("id") || name.startsWith("label")))
                continue;
            if (QRect(w->mapTo(d, QPoint(0, 0)), w->size()).intersects(area)) overlapping << name;
        }
        for (int id = 107; id <= 110; ++id)
            buttonsRightOfArea &= ControlOf(d, id)->mapTo(d, QPoint(0, 0)).x() > area.right();
        // Grabbed at once, before the half-second timer can have drawn the black frame at this
        // corner.
        early = d->grab().toImage().pixelColor(area.topLeft());
        // Longer than the half second, with the event loop running so that the timer fires.
        QTest::qWait(700);
        QImage shot = d->grab().toImage();
        frame = shot.pixelColor(area.topLeft());
        inside = shot.pixelColor(140, 45);
        data = shot.pixelColor(161, 75);    // the sine's crest
        program = shot.pixelColor(150, 56); // the step's upper level
        marksBefore = markPixels(shot);

        QTest::mouseClick(ControlOf(d, 103), Qt::LeftButton); // "none"
        // Both buttons are read, so that choosing "none" is seen to clear its neighbour as well.
        noneAlone = qobject_cast<QRadioButton*>(ControlOf(d, 103))->isChecked() &&
                    !qobject_cast<QRadioButton*>(ControlOf(d, 104))->isChecked();
        marksAfterNone = markPixels(d->grab().toImage());

        WhenModal([](QWidget* chooser) {
            if (auto* c = qobject_cast<QColorDialog*>(chooser)) {
                c->setCurrentColor(QColor(255, 255, 0));
                c->accept();
            }
        });
        Press(d, 110); // returns once the chooser is closed
        // The same pixel that was white in the first shot, taken without waiting: the new colour
        // must appear without another timer delay.
        chosenInside = d->grab().toImage().pixelColor(140, 45);
        Press(d, 2);
    });
    EXPECT_EQ(caption, "Graph setup");
    EXPECT_TRUE(areaInColours);
    EXPECT_TRUE(buttonsRightOfArea);
    EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(' ').toStdString();
    EXPECT_NE(early, QColor(Qt::black)); // nothing drawn before the timer
    EXPECT_EQ(frame, QColor(Qt::black));
    EXPECT_EQ(inside, QColor(Qt::white));
    EXPECT_EQ(data, QColor(Qt::red));
    EXPECT_EQ(program, QColor(Qt::blue));
    EXPECT_GT(marksBefore, 0);
    EXPECT_TRUE(noneAlone);
    EXPECT_EQ(marksAfterNone, 0);
    EXPECT_EQ(chosenInside, QColor(255, 255, 0));

    // Cancel must drop both the mark choice and the yellow background, which leaves the default
    // style.
    EXPECT_EQ(Doc().Config.Graph, GraphStyle{});
    EXPECT_EQ(ui_->BackBufferPicture(), graphBefore);
}

TEST_F(QtEditDialogsTest, AnalysisTableIsReadOnlyMonospacedAndCopiesToTheClipboard) {
    Doc().Data = {{0, 1e-7, 0.1}, {0.01, 1e-7, 0.1001}, {0.02, 1e-7, 0.1002}};
    // Emptied first, so text found later can only come from the dialog's copy button.
    QGuiApplication::clipboard()->clear();
    Run(ids::CmdAnalysis, [](QWidget* d) {
        auto* table = qobject_cast<QPlainTextEdit*>(ControlOf(d, 101));
        ASSERT_TRUE(table);
        EXPECT_TRUE(table->isReadOnly());
        EXPECT_TRUE(QFontInfo(table->font()).fixedPitch());
        EXPECT_TRUE(table->toPlainText().startsWith("Transition times\n"));
        // The first edit has the focus, so typing goes into n.
        EXPECT_EQ(QApplication::focusWidget(), ControlOf(d, 102));
        // Even with a letter in place of a number, the label must still begin with "Sand's".
        TypeInto(d, 102, "x");
        EXPECT_TRUE(qobject_cast<QLabel*>(ControlOf(d, 106))->text().startsWith("Sand's"));
        Press(d, 108);
        // The default program has no LEVEL step: the tables say so.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), table->toPlainText());
        Press(d, 2);
    });
}

TEST_F(QtEditDialogsTest, TheSlopesDetailIsTheReadOutsTooltipUntilItsTextChanges) {
    // The order matters: the text goes first, since setting a new text drops the detail, as the
    // second half of the test shows.
    ui_->SetStatusText(906, "10.00 mV/s   110.0 mV   2.00 s");
    ui_->SetStatusDetail(906, "Standard error 0.28 mV/s   R\xC2\xB2 0.99846   N 4");
    // Pending events are handled first, so that updates still queued reach the widget before its
    // tooltip is read.
    QCoreApplication::processEvents();
    QWidget* field = ui_->StripWidget(906);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toolTip(), QString::fromUtf8("Standard error 0.28 mV/s   R² 0.99846   N 4"));
    // An empty text is a change too: both the widget's tooltip and the stored detail must be gone.
    ui_->SetStatusText(906, "");
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->toolTip().isEmpty());
    EXPECT_EQ(ui_->StatusDetail(906), "");
}

} // namespace
} // namespace orvanex
