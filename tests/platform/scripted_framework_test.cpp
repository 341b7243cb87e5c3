// The scripted framework and its dialogs: what tests of dialog classes and of
// the main window rely on.

#include "platform/dialog_resource.h"
#include "platform/help_files.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvanex {
namespace {

// Checks the two layers under scripted dialog tests: ParseDialogResource, which turns a Designer
// layout into a caption and a map of numbered controls, and ScriptedFramework, which runs Dialog
// classes on such layouts. A test queues answers or registers a script first, makes the call that
// uses them, then reads back what the host recorded: message boxes, faults, dialogs run, print
// jobs. Time moves by AdvanceTime, so timer tests need no waiting. This layout serves both layers:
// the parser test reads it directly and the dialog fixture writes it to SAMPLE.ui.
const char* kUi = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>SAMPLE</class>
 <widget class="QDialog" name="SAMPLE">
  <property name="windowTitle"><string>Sample &amp; test</string></property>
  <widget class="QLineEdit" name="id101">
   <property name="text"><string>abc</string></property>
   <property name="maxLength"><number>5</number></property>
  </widget>
  <widget class="QGroupBox" name="id110">
   <property name="title"><string>Mark type</string></property>
   <widget class="QRadioButton" name="id103"><property name="text"><string>none</string></property></widget>
   <widget class="QCheckBox" name="id104"><property name="checked"><bool>true</bool></property></widget>
  </widget>
  <widget class="QComboBox" name="id105">
   <item><property name="text"><string>one</string></property></item>
   <item><property name="text"><string>two</string></property></item>
  </widget>
  <widget class="QLabel" name="label"><property name="text"><string>no number</string></property></widget>
  <widget class="QPushButton" name="id1">
   <property name="text"><string>&amp;OK</string></property>
   <property name="default"><bool>true</bool></property>
  </widget>
  <widget class="QPushButton" name="id2"><property name="text"><string>&amp;Cancel</string></property></widget>
 </widget>
</ui>)";

TEST(DialogResource, ReadsCaptionAndNumberedControls) {
    std::string error;
    auto r = ParseDialogResource("SAMPLE", kUi, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->caption, "Sample & test");
    // The seven are 101, 110, 103, 104, 105, 1 and 2. Controls inside the group box land in the
    // same flat map as the box itself, while the widget named "label" has no number and is left
    // out.
    ASSERT_EQ(r->controls.size(), 7u);
    EXPECT_EQ(r->controls.at(101).kind, ControlKind::Edit);
    EXPECT_EQ(r->controls.at(101).text, "abc");
    EXPECT_EQ(r->controls.at(101).maxLength, 5);
    EXPECT_EQ(r->controls.at(110).text, "Mark type");
    EXPECT_EQ(r->controls.at(103).kind, ControlKind::RadioButton);
    EXPECT_TRUE(r->controls.at(104).checked);
    EXPECT_EQ(r->controls.at(105).items, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(r->controls.at(1).isDefault);
    // The XML entity is decoded but the ampersand stays in the text, where it marks the button's
    // shortcut letter.
    EXPECT_EQ(r->controls.at(1).text, "&OK");
    EXPECT_FALSE(r->controls.at(2).isDefault);
}

TEST(DialogResource, RefusesWhatIsNotADialog) {
    std::string error;
    EXPECT_FALSE(
        ParseDialogResource("X", "<ui><widget class=\"QWidget\" name=\"X\"/></ui>", error));
    EXPECT_FALSE(ParseDialogResource("X", "", error));
    EXPECT_FALSE(ParseDialogResource(
        "X",
        "<ui><widget class=\"QDialog\" name=\"X\"><widget class=\"QLabel\" name=\"id5\"/>"
        "<widget class=\"QLabel\" name=\"id5\"/></widget></ui>",
        error));
    // The message belongs to the last call, the layout that uses id5 for two labels; the two
    // refusals before it are checked by their result alone.
    EXPECT_NE(error.find("twice"), std::string::npos);
    EXPECT_EQ(ControlIdFromObjectName("id101"), 101);
    // Zero stands for "no number", both for an id without digits and for a name that does not
    // follow the pattern.
    EXPECT_EQ(ControlIdFromObjectName("idx"), 0);
    EXPECT_EQ(ControlIdFromObjectName("label"), 0);
}

// Damaged layouts are refused with what is wrong and where, however they
// were damaged; the scripted host logs the message as a fault.
TEST(DialogResource, RefusesDamagedXmlWithTheFaultAndItsLine) {
    const std::string open = "<ui>\n<widget class=\"QDialog\" name=\"X\">\n";
    const std::pair<std::string, std::string> cases[] = {
        {open + "<widget class=\"QLabel\" name=\"id5\"", "unterminated tag at line 3"},
        {open + "<widget class=\"QLabel\" name=id5/>", "damaged attribute at line 3"},
        {open + "</item></widget></ui>", "unbalanced closing tag at line 3"},
        {open + "<widget class=\"QLabel\" name=\"id5\">", "unclosed element at line 3"},
        {open + "<!-- never closed", "unterminated comment at line 3"},
        {open + "<property name=\"windowTitle\"><string><![CDATA[x", "unterminated CDATA section"},
        {"no markup at all", "the resource holds no dialog"},
        {open + "</widget></ui>\n<", "line 4"},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        std::string error;
        EXPECT_FALSE(ParseDialogResource("X", xml, error));
        // The expected text may stand anywhere in the message, so wording around it can change
        // without breaking the cases.
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    // Nesting as deep as a hostile file likes costs no stack.
    std::string deep = open;
    // A parser that called itself for each element would need 200000 nested calls here and run out
    // of stack.
    for (int i = 0; i < 200000; ++i)
        deep += "<widget class=\"QFrame\" name=\"f\">";
    for (int i = 0; i < 200000; ++i)
        deep += "</widget>";
    std::string error;
    // The loops balance their own frames; the two closing tags added here end the dialog and the
    // ui element that the opening text began.
    auto r = ParseDialogResource("X", deep + "</widget></ui>", error);
    ASSERT_TRUE(r) << error;
    // The frames are all named "f", which holds no number, so even this many widgets leave the map
    // empty.
    EXPECT_TRUE(r->controls.empty());
}

// Character and entity references, CDATA and blank texts read as the dialog
// shows them; a document type cannot define entities of its own.
TEST(DialogResource, ReadsReferencesAndCdataAsTheDialogShowsThem) {
    std::string error;
    auto r = ParseDialogResource(
        "X",
        "<!DOCTYPE ui [<!ENTITY big \"boom\">]>"
        "<ui><widget class=\"QDialog\" name=\"X\">"
        "<property name=\"windowTitle\"><string>&#x41;&#66;&lt;&gt;&quot;&apos;"
        "<![CDATA[<raw>&amp;]]></string></property>"
        "<widget class=\"QLabel\" name=\"id5\"><property name=\"text\"><string> </string>"
        "</property></widget>"
        "<widget class=\"QLabel\" name=\"id6\"><property name=\"text\"><string>&big;</string>"
        "</property></widget>"
        "<widget class=\"QComboBox\" name=\"id7\"><item><property name=\"text\">"
        "<string>&#xE9;t&#233;</string></property></item></widget>"
        "</widget></ui>",
        error);
    ASSERT_TRUE(r) << error;
    // Hexadecimal 41 and decimal 66 are A and B. Inside CDATA nothing is decoded, so the last five
    // characters stay as they were written.
    EXPECT_EQ(r->caption, "AB<>\"'<raw>&amp;");
    // A text of one space is kept as a value and not dropped as layout between tags.
    EXPECT_EQ(r->controls.at(5).text, " ");
    // The document type declares "big" as "boom", yet the reference stays as plain text: the
    // declaration has no effect.
    EXPECT_EQ(r->controls.at(6).text, "&big;");
    // Hexadecimal E9 and decimal 233 are the same letter, which comes out as the two UTF-8 bytes
    // C3 A9.
    EXPECT_EQ(r->controls.at(7).items, (std::vector<std::string>{"\xc3\xa9t\xc3\xa9"}));
}

// A dialog that logs what reaches it and refuses OK while edit 101 is empty.
class LoggingDialog : public Dialog {
public:
    // Holds one entry per call in order of arrival, so a test can compare the whole sequence at
    // once.
    std::vector<std::string> log;
    // Logs the text of edit 101 before any script acts, which proves that the resource's values
    // are in place when SetUp runs.
    void SetUp(DialogControls& c) override {
        log.push_back("setup:" + c.Text(101));
        c.SetTimer(7, 500);
    }
    // Logs first and then hands on to the base class, which leads button 1 to Ok. A refused OK
    // therefore still leaves "1:clicked" in the log.
    void OnCommand(DialogControls& c, int id, Notification n) override {
        log.push_back(std::to_string(id) + (n == Notification::Changed            ? ":changed"
                                            : n == Notification::SelectionChanged ? ":selected"
                                                                                  : ":clicked"));
        Dialog::OnCommand(c, id, n);
    }
    // Returning false keeps the dialog open; the message box is the visible trace of the refusal
    // that the tests count.
    bool Ok(DialogControls& c) override {
        if (!c.Text(101).empty()) return true;
        c.ShowMessageBox({"Empty", "Sample", MessageButtons::Ok, MessageIcon::Exclamation});
        return false;
    }
    // Stops its own timer, so a repeating timer ticks once here.
    void OnTimer(DialogControls& c, int id) override {
        log.push_back("timer" + std::to_string(id));
        c.KillTimer(id);
    }
};

class ScriptedDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number in the name keeps test programs running at the same time out of each
        // other's files.
        dir_ = ::testing::TempDir() + "/scripted_dialog_resources-" + std::to_string(::getpid());
        // With -p an existing directory is no error, which matters because SetUp runs again for
        // each test of the fixture in the same process.
        std::string cmd = "mkdir -p " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        FILE* f = std::fopen((dir_ + "/SAMPLE.ui").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(kUi, f);
        std::fclose(f);
        // Empty menu and accelerator tables go beside the layout. The tests below expect exact
        // fault counts, so loading this directory must not add a fault of its own.
        for (const char* table : {"/MENU_1.menu", "/MAIN_ACCEL.accel"}) {
            FILE* t = std::fopen((dir_ + table).c_str(), "w");
            ASSERT_TRUE(t);
            std::fclose(t);
        }
    }
    std::string dir_;
};

TEST_F(ScriptedDialogTest, RunsTheUsersScriptOnTheResourcesControls) {
    ScriptedFramework ui(dir_);
    LoggingDialog dialog;
    // The script is only registered here; it runs inside RunModal, in the place of the user.
    ui.OnDialog("SAMPLE", [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Sample & test");
        d.Type(101, "");
        d.Press(1); // refused: stays open
        EXPECT_FALSE(d.Ended());
        // 499 and 1 make the 500 that SetUp asked for. The 5000 after that would bring ten more
        // ticks if the timer had not been killed.
        d.AdvanceTime(499);
        d.AdvanceTime(1);
        d.AdvanceTime(5000);    // killed after its first tick
        d.Type(101, "1234567"); // cut at the resource's limit
        EXPECT_EQ(d.Text(101), "12345");
        d.Click(103);
        EXPECT_TRUE(d.IsChecked(103));
        d.Click(104); // a check box toggles
        EXPECT_FALSE(d.IsChecked(104));
        d.Select(105, 1);
        EXPECT_EQ(d.ListSelection(105), 1);
        // Edit 101 now holds "12345", so this OK is accepted and ends the dialog, unlike the first
        // press.
        d.Enter(); // the default button
    });
    EXPECT_EQ(ui.RunModal("SAMPLE", dialog), DialogOk);
    // Both presses of OK appear as "1:clicked", and "timer7" stands once between them. Typing
    // gives one change per call, not one per character.
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"setup:abc", "101:changed", "1:clicked",
                                                    "timer7", "101:changed", "103:clicked",
                                                    "104:clicked", "105:selected", "1:clicked"}));
    // The single box comes from the refused OK, and its owner is recorded by the dialog's resource
    // name.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].owner, "SAMPLE");
    EXPECT_EQ(ui.MessageBoxes()[0].request.text, "Empty");
    // The streamed Faults()[0] is evaluated only if the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(ui.Faults().empty()) << ui.Faults()[0];
}

TEST_F(ScriptedDialogTest, UnscriptedDialogsAreEscapedAndFaultsAreLogged) {
    ScriptedFramework ui(dir_);
    LoggingDialog dialog;
    EXPECT_EQ(ui.RunModal("SAMPLE", dialog), DialogCancel);
    // Escape travels through OnCommand as button 2, so a dialog sees the cancel as it would see a
    // click.
    EXPECT_EQ(dialog.log.back(), "2:clicked");

    ui.OnDialog("SAMPLE", [](ScriptedDialog& d) {
        d.Type(999, "x"); // not in the resource
        d.Select(105, 5); // no such item
        d.SetEnabled(101, false);
        d.Type(101, "x"); // disabled
        d.Escape();
    });
    EXPECT_EQ(ui.RunModal("SAMPLE", dialog), DialogCancel);
    // One fault each for the unknown control, the missing item and the disabled edit. None of them
    // ends the script, which goes on to Escape.
    EXPECT_EQ(ui.Faults().size(), 3u);

    // A missing resource ends as a cancel plus one more fault, 4 in all, and is not listed among
    // the dialogs that ran.
    EXPECT_EQ(ui.RunModal("MISSING", dialog), DialogCancel);
    EXPECT_EQ(ui.Faults().size(), 4u);
    EXPECT_EQ(ui.DialogsRun(), (std::vector<std::string>{"SAMPLE", "SAMPLE"}));
}

TEST_F(ScriptedDialogTest, ModelessDialogStaysOpenUntilItsButtonOrClose) {
    ScriptedFramework ui(dir_);
    LoggingDialog dialog;
    auto modeless = ui.OpenModeless("SAMPLE", dialog);
    ASSERT_TRUE(modeless);
    EXPECT_TRUE(modeless->IsOpen());
    // The press happens inside ProcessPendingEvents, as it would when a busy program looks at its
    // events while the dialog is up.
    ui.OnProcessEvents([&] { ui.Modeless("SAMPLE")->Press(2); });
    ui.ProcessPendingEvents();
    EXPECT_FALSE(modeless->IsOpen());
    // The caller's handle outlives the dialog and reports it closed, but looking it up by name
    // finds nothing any more.
    EXPECT_EQ(ui.Modeless("SAMPLE"), nullptr);
    EXPECT_EQ(ui.OpenModeless("MISSING", dialog), nullptr);
}

TEST(ScriptedFramework, AnswersBoxesFromTheQueueThenWithTheFirstButton) {
    ScriptedFramework ui;
    ui.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_EQ(ui.ShowMessageBox({"q", "c", MessageButtons::YesNoCancel, MessageIcon::Exclamation}),
              MessageAnswer::Cancel);
    // The first box used up the one queued answer, so this one falls back to the first of its
    // buttons, Yes.
    EXPECT_EQ(ui.ShowMessageBox({"q", "c", MessageButtons::YesNoCancel, MessageIcon::Exclamation}),
              MessageAnswer::Yes);
    EXPECT_EQ(ui.ShowMessageBox({"q", "c", MessageButtons::Ok, MessageIcon::None}),
              MessageAnswer::Ok);
    // An answer the box cannot give is a fault of the test.
    ui.QueueAnswer(MessageAnswer::No);
    // No does not belong to a box with a lone OK button: the box answers Ok and a fault is logged.
    // It still counts among the four recorded boxes.
    EXPECT_EQ(ui.ShowMessageBox({"q", "c", MessageButtons::Ok, MessageIcon::None}),
              MessageAnswer::Ok);
    EXPECT_EQ(ui.Faults().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes().size(), 4u);
}

TEST(ScriptedFramework, ChoosersAreCancelledUnlessScripted) {
    ScriptedFramework ui;
    FileDialogRequest open;
    open.filterIndex = 2;
    FileDialogResult r = ui.OpenFileDialog(open);
    EXPECT_FALSE(r.confirmed);
    // A cancelled chooser gives back the filter index it was asked with instead of resetting it.
    EXPECT_EQ(r.filterIndex, 2);
    ui.QueueFileDialog({true, "/d/a.orx", "a.orx", "/d", 1});
    EXPECT_EQ(ui.SaveFileDialog(open).path, "/d/a.orx");
    // Open and save share one record. Index 1 is the second call, the save; the cancelled open is
    // at 0.
    EXPECT_TRUE(ui.FileDialogs()[1].save);

    ColourResult c = ui.ChooseColour({0x123456, {}});
    EXPECT_FALSE(c.confirmed);
    // The colour of a cancelled chooser is the one it started with.
    EXPECT_EQ(c.colour, 0x123456u);
    PrintSetup setup;
    EXPECT_FALSE(ui.PrintDialog(setup));
    ui.QueuePrintDialog(true);
    EXPECT_TRUE(ui.PrintDialog(setup));
    // Cancelled and confirmed dialogs both count as shown.
    EXPECT_EQ(ui.PrintDialogsShown(), 2);
}

TEST(ScriptedFramework, TimersRunOnTheVirtualClock) {
    ScriptedFramework ui;
    std::vector<std::string> log;
    TimerId once = ui.StartTimer(500, false, [&] { log.push_back("once"); });
    TimerId every = ui.StartTimer(400, true, [&] { log.push_back("tick"); });
    ui.AdvanceTime(399);
    EXPECT_TRUE(log.empty());
    // Timers fire in the order they fall due, not timer by timer, so "once" at 500 lands between
    // the ticks at 400 and 800.
    ui.AdvanceTime(900); // t = 1299: ticks at 400, 800, 1200; once at 500
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "once", "tick", "tick"}));
    // A timer started without repeat is no longer running once it has fired, without a call of
    // StopTimer.
    EXPECT_FALSE(ui.TimerRunning(once));
    ui.StopTimer(every);
    ui.AdvanceTime(10000);
    // The 10000 after StopTimer would have held 25 ticks; the log stays at four entries.
    EXPECT_EQ(log.size(), 4u);
}

TEST(ScriptedFramework, ShippedMenuAndKeysAreLoaded) {
    ScriptedFramework ui(ScriptedFramework::SourceResourceDirectory());
    EXPECT_TRUE(ui.Faults().empty());
    // These checks hold values of the shipped resource files, so a change to the menu or a new key
    // there has to be matched here.
    EXPECT_EQ(ui.MenuItemText(102), "&Open             F2");
    EXPECT_TRUE(ui.IsMenuItemChecked(406));
    EXPECT_EQ(ui.Accelerators().size(), 13u);
}

TEST(ScriptedFramework, PrintJobsRecordEveryPageAndCarryTheStateOver) {
    ScriptedFramework ui;
    // The page is given upright. Landscape swaps the sides to 1400 by 1000, while the resolution
    // stays the same.
    ui.SetPrinterPage({1000, 1400}, {150, 150});
    PrintRequest request;
    request.setup.printerName = "Lab";
    request.setup.copies = 2;
    request.orientation = PageOrientation::Landscape;
    request.documentName = "Report";
    {
        auto page = ui.AcquirePrinterSurface(request);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->PageSize(), (PixelSize{1400, 1000}));
        EXPECT_EQ(page->DeviceResolution(), (Resolution{150, 150}));
        const Pen blue{PenStyle::Dotted, 1, MakeColour(0, 0, 255)};
        page->SelectPen(blue);
        page->SetClipRect({10, 10, 500, 500});
        page->MoveTo(20, 20);
        page->LineTo(40, 20);
        EXPECT_TRUE(page->NewPage());
        page->LineTo(40, 60); // from where the first page ended, with its pen
        page->DrawText({0, 0, 100, 20}, "2", TextFormat{});
        EXPECT_TRUE(page->NewPage());
        EXPECT_TRUE(page->End());
        // A page cannot be started after End. The call is refused but still counted, which makes
        // three calls of NewPage below.
        EXPECT_FALSE(page->NewPage());
        page->LineTo(0, 0); // after the end: nowhere

        ASSERT_EQ(ui.PrintJobs().size(), 1u);
        const auto& job = ui.PrintJobs()[0];
        EXPECT_TRUE(job.ended);
        EXPECT_EQ(job.newPageCalls, 3);
        EXPECT_EQ(job.request.setup.printerName, "Lab");
        EXPECT_EQ(job.request.setup.copies, 2);
        EXPECT_EQ(job.request.documentName, "Report");
        // The first page is there from the start and two calls of NewPage succeeded, so three
        // pages; the refused call added none.
        ASSERT_EQ(job.pages.size(), 3u);
        ASSERT_EQ(job.pages[0].Lines().size(), 1u);
        EXPECT_EQ(job.pages[0].Lines()[0].to, (PixelPoint{40, 20}));
        const auto second = job.pages[1].Calls();
        // The two are the line and the text. Pen, clip and position from the first page show in
        // the state of these calls, not as calls of their own.
        ASSERT_EQ(second.size(), 2u); // the carried-over state is not recorded
        EXPECT_EQ(second[0].from, (PixelPoint{40, 20}));
        EXPECT_EQ(second[0].state.pen, blue);
        EXPECT_TRUE(second[0].state.clipped);
        EXPECT_EQ(second[1].text, "2");
        // Nothing was drawn before End, and the line drawn after it was not recorded either.
        EXPECT_TRUE(job.pages[2].Calls().empty());
    }
    // Portrait keeps the page upright; a refused printer gives no surface.
    request.orientation = PageOrientation::Portrait;
    auto portrait = ui.AcquirePrinterSurface(request);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->PageSize(), (PixelSize{1000, 1400}));
    portrait.reset(); // ends the job
    EXPECT_TRUE(ui.PrintJobs()[1].ended);
    ui.RefusePrinter(true);
    EXPECT_EQ(ui.AcquirePrinterSurface(request), nullptr);
    // The refused request leaves no entry: the two jobs are the landscape one and the portrait
    // one.
    EXPECT_EQ(ui.PrintJobs().size(), 2u);
}

TEST(HelpFiles, IndexPagesOfTheShippedHelp) {
    // Three spellings of one file give the same page: letter case and a leading directory with
    // backslashes are ignored.
    EXPECT_EQ(HelpIndexPage("ORVANEX.HLP"), "index.html");
    EXPECT_EQ(HelpIndexPage("orvanex.hlp"), "index.html");
    EXPECT_EQ(HelpIndexPage("C:\\ORVANEX\\ORVANEX.HLP"), "index.html");
    EXPECT_EQ(HelpIndexPage("KVELCAL.HLP"), "calibration.html");
    // An empty result means that no page is known for the help file.
    EXPECT_EQ(HelpIndexPage("OTHER.HLP"), "");
    for (const char* page : {"index.html", "calibration.html", "program.html", "graph.html",
                             "files.html", "methods.html"})
        EXPECT_TRUE(ReadTextFile(ScriptedFramework::SourceResourceDirectory() + "/help/" + page))
            << page;
}

} // namespace
} // namespace orvanex
