// The measurement parameters dialog through the main window on the scripted
// host: how it is filled, the confirmed fields in their order with their
// messages, the program change against unsaved data, the electrode check,
// and that every editing command leaves the stored method equal to the
// current record.

#include "app/parameter_rules.h"
#include "app/parameters_dialog.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "platform/messages.h"
#include "tests/app/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

namespace orvanex {
namespace {

using testing::WindowFixture;

// Comparing the bytes a record has in a file, instead of its members, leaves out differences the
// file format cannot hold, such as digits of the period lost in rounding.
std::array<std::uint8_t, MethodRecord::FileSize> Bytes(const MethodRecord& r) {
    std::array<std::uint8_t, MethodRecord::FileSize> b{};
    WriteMethodRecord(r, b.data());
    return b;
}

// The invariant behind most tests here: the slot that CurrentMethod points to holds the same
// record as Current. It should hold after a confirmed edit, but not after Cancel.
void ExpectStored(WindowFixture& f) {
    const Document& d = f.Doc();
    EXPECT_EQ(Bytes(d.Methods.Methods[d.Methods.CurrentMethod]), Bytes(d.Current));
}

// The message numbers of the main window's boxes, in order.
std::vector<int> WindowMessages(const ScriptedFramework& ui) {
    std::vector<int> out;
    for (const auto& b : ui.MessageBoxes()) {
        // A box raised from a dialog names that dialog as its owner, so an empty owner marks the
        // main window's own boxes.
        if (!b.owner.empty()) continue;
        for (int n = 1; n <= 13; ++n)
            if (MessageText(n) && b.request.text == MessageText(n)) out.push_back(n);
    }
    return out;
}

// Opens the parameters dialog from its button, types `typed` (control id to
// text) and presses OK.
void Confirm(WindowFixture& f, std::vector<std::pair<int, std::string>> typed) {
    // `typed` is captured by value, so the script does not depend on the parameter's lifetime. The
    // script expects OK to close the dialog; a test of refused input that keeps it open has to
    // write its own script.
    f.ui.OnDialog(ParametersResource, [typed](ScriptedDialog& d) {
        for (const auto& [id, text] : typed)
            d.Type(id, text);
        d.Press(1);
        EXPECT_TRUE(d.Ended());
    });
    f.ui.Command(202, CommandSource::Button);
}

// The window is not started here, so that a test can set up the driver first. Each test calls
// `f.Start()` itself or builds its own fixtures, whose faults TearDown does not see.
class ParametersTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front(); }
    WindowFixture f;
};

TEST_F(ParametersTest, OpensWithTheRecordTheSettingsAndTheHardwareNames) {
    // The range names are given to the driver before Start, ahead of the window's first look at
    // the hardware. The long one is there to show the cut to 20 characters.
    f.driver.SetKvelRanges(0, {1e-7, 1e-6}, {"100 nA", "Range of a very long name"});
    f.Start();
    f.Doc().Current.ProgramText.Set("LEVEL(100,2);\r\nOPEN(1);\r\n");
    // Forgets the calls made by starting the window, so the list read later holds those made for
    // the dialog.
    f.driver.ClearCalls();
    f.ui.OnDialog(ParametersResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Measurement parameters");
        EXPECT_EQ(d.Text(101), "LEVEL(100,2);\nOPEN(1);\n");
        EXPECT_EQ(d.Text(102), "-500");
        EXPECT_EQ(d.Text(103), "500 nA");
        EXPECT_EQ(d.Text(104), "-500");
        EXPECT_EQ(d.Text(105), "500 mV");
        EXPECT_EQ(d.Text(106), "10.0");
        EXPECT_EQ(d.Text(107), "2");
        EXPECT_EQ(d.Text(108), "Input 2");
        EXPECT_EQ(d.Text(109), "2 V");
        EXPECT_EQ(d.Text(110), "10 V");                 // for 1.1 x 16 s, the time axis
        EXPECT_EQ(d.Text(111), "Range of a very long"); // cut to 20 characters
        EXPECT_EQ(d.Find(101)->kind, ControlKind::MultiLineEdit);
        EXPECT_EQ(d.Find(101)->limit, 500);
        for (int id = 102; id <= 107; ++id)
            EXPECT_EQ(d.Find(id)->limit, 20) << id;
        EXPECT_TRUE(d.Find(1)->isDefault);
        d.Press(2);
    });
    const int surfaces = f.ui.WindowSurfacesAcquired();
    const MethodRecord before = f.Doc().Current;
    // Marks the stored slot as different from the current record. If Cancel stored the method all
    // the same, the mark would be overwritten.
    f.Doc().Methods.Methods[0].Description.Set("stale");
    f.ui.Command(202);

    const auto calls = f.driver.Calls();
    // The entries are matched as prefixes, so arguments that follow may vary. The 17.6 is 1.1
    // times the axis end of 16 s.
    for (const std::string call : {"AdcInputName(2)", "AdcRangeNameFor(2, 2)",
                                   "DacRangeNameFor(17.6", "KvelRangeNameFor(2.5"})
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind(call, 0) == 0;
        })) << call;
    // Nothing is claimed for showing the names.
    for (const std::string& c : calls)
        EXPECT_EQ(c.find("SetOwner"), std::string::npos) << c;
    // Cancel: nothing changes, not even the stored method; the graph is redrawn.
    EXPECT_EQ(f.Doc().Current, before);
    EXPECT_EQ(f.Doc().Methods.Methods[0].Description.str(), "stale");
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), surfaces + 1);
}

// `typed` is in milliseconds as in the dialog, `period` in seconds as in the record. `period` is
// the value expected afterwards, which for refused input is the one already in force.
struct PeriodCase {
    const char* typed;
    double period;
    std::vector<int> messages;
};

// The cases share one window and their order matters, since refused input keeps the period of the
// case before. At 0.5 ms, 16 s needs 32000 points and gives message 10; at 10 ms it needs 1600.
// After "abc" the 0.5 ms period is still there, so 8 is followed by 10.
TEST_F(ParametersTest, PeriodFieldWithTheSixteenSecondAxis) {
    f.Start();
    for (const PeriodCase& c : {PeriodCase{"10", 0.01, {}}, PeriodCase{"0.5", 0.0005, {10}},
                                // Refused: the period stays, and the check still sees it too fine.
                                PeriodCase{"abc", 0.0005, {8, 10}}, PeriodCase{"20", 0.02, {}},
                                PeriodCase{"0", 0.02, {8}}, PeriodCase{"-5", 0.02, {8}},
                                PeriodCase{"10x", 0.02, {8}}, PeriodCase{"", 0.02, {8}},
                                // Outside the record's code page: refused like any typo.
                                PeriodCase{"\xE2\x88\x92"
                                           "5",
                                           0.02,
                                           {8}}}) {
        SCOPED_TRACE(c.typed);
        const std::size_t boxes = f.ui.MessageBoxes().size();
        Confirm(f, {{106, c.typed}});
        std::vector<int> shown = WindowMessages(f.ui);
        // Boxes pile up over the cases, so the earlier ones are dropped. This works while each box
        // belongs to the main window and matches exactly one message number; otherwise the two
        // counts would drift apart.
        shown.erase(shown.begin(), shown.begin() + std::ptrdiff_t(boxes));
        EXPECT_EQ(shown, c.messages);
        EXPECT_EQ(f.Doc().Current.Period, RoundToReal6(c.period));
        ExpectStored(f);
    }
}

// The limit lies between 16000 points, which pass, and 16001. In the first case 0.2 s at 0.5 ms
// gives 400 points and no message, whereas the old 16 s schedule would give 32000. So the new
// program must be in force before the check.
TEST_F(ParametersTest, SilentValuesTooManyPointsFollowsTheScheduleOfTheNewProgram) {
    f.Start(); // the time axis ends at 16 s
    struct Case {
        const char* program;
        const char* period;
        std::vector<int> messages;
    };
    for (const Case& c : {Case{"LEVEL(100,0.2);", "0.5", {}},    // 400 points
                          Case{"LEVEL(100,16.001);", "1", {10}}, // 16001
                          Case{"LEVEL(100,16);", "1", {}}}) {    // 16000
        SCOPED_TRACE(c.program);
        const std::size_t boxes = f.ui.MessageBoxes().size();
        Confirm(f, {{101, c.program}, {106, c.period}});
        std::vector<int> shown = WindowMessages(f.ui);
        shown.erase(shown.begin(), shown.begin() + std::ptrdiff_t(boxes));
        EXPECT_EQ(shown, c.messages);
        // Message 10 is a warning: the program is taken even in the case that exceeds the limit.
        EXPECT_EQ(f.Doc().Current.ProgramText.str(), c.program);
    }
}

// The dialog shows one decimal of the period in milliseconds. Reading "1.2" back would turn
// 0.00123456 s into 0.0012 s, so text left as shown must not be parsed into the record.
TEST_F(ParametersTest, PeriodLeftAsShownKeepsItsExactValue) {
    f.Start();
    f.Doc().Current.Period = 0.00123456; // shown as 1.2
    Confirm(f, {});
    EXPECT_EQ(f.Doc().Current.Period, 0.00123456);
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
}

// The unit typed with the maximum also applies to the minimum, so "-5" with "5 uA" gives -5e-6 A.
// Numbers in the program are in the unit of this axis, which is why a new axis changes the
// compiled points while the text stays the same.
TEST_F(ParametersTest, CurrentAxisInMicroamperesRecompilesTheUnchangedProgram) {
    f.Start();
    f.GiveUnsavedPoints();
    Confirm(f, {{102, "-5"}, {103, "5 uA"}});
    const Document& d = f.Doc();
    EXPECT_EQ(d.Current.CurrentMinText.str(), "-5");
    EXPECT_EQ(d.Current.CurrentMaxText.str(), "5 uA");
    EXPECT_DOUBLE_EQ(d.CurrentAxis.Min, -5e-6);
    EXPECT_DOUBLE_EQ(d.CurrentAxis.Max, 5e-6);
    // "Linear (-400,400,50);" now ramps from -400 uA to 400 uA.
    EXPECT_DOUBLE_EQ(d.Program.Points[1].Value, -400e-6);
    EXPECT_DOUBLE_EQ(d.Program.Points[2].Value, 400e-6);
    // The program text did not change: nothing asked, the points stay.
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
    EXPECT_EQ(d.Data.size(), 2u);
    EXPECT_TRUE(d.DataModified);
    ExpectStored(f);
}

// The changed program is the one step that can cost data, so only it depends on the answer. Cancel
// keeps the old program and the points; No and Yes both replace the program and clear the points,
// and Yes saves them first. The period and the current axis are taken in all three cases.
TEST_F(ParametersTest, ChangedProgramAgainstUnsavedData) {
    struct Case {
        MessageAnswer answer;
        bool replaced;
        int saves;
    };
    for (const Case& c : {Case{MessageAnswer::Cancel, false, 0}, Case{MessageAnswer::No, true, 0},
                          Case{MessageAnswer::Yes, true, 1}}) {
        SCOPED_TRACE(int(c.answer));
        WindowFixture w;
        w.Start();
        // Yes saves through the save dialog (the record is untitled).
        FileDialogResult chosen;
        chosen.confirmed = true;
        chosen.fileName = "measured.orx";
        chosen.directory = w.dir;
        chosen.path = JoinPath(w.dir, chosen.fileName);
        // The file dialog is queued for Yes alone. The count of file dialogs below then shows that
        // the other answers do not ask for a file.
        if (c.answer == MessageAnswer::Yes) w.ui.QueueFileDialog(chosen);
        w.GiveUnsavedPoints();
        // Copied before the dialog runs, to be compared with the record in the saved file.
        const MethodRecord measured = w.Doc().Current;
        w.ui.QueueAnswer(c.answer);
        Confirm(w, {{101, "LEVEL(100,2);\nOPEN(1);\nLEVEL(-100,2);"}, {106, "20"}, {103, "1 uA"}});

        const Document& d = w.Doc();
        EXPECT_EQ(WindowMessages(w.ui), std::vector<int>{3});
        EXPECT_EQ(int(w.ui.FileDialogs().size()), c.saves);
        // The points are saved with the record they were measured with, not
        // with the period and axis typed in the same dialog...
        DataFileContents saved;
        EXPECT_EQ(ReadDataFile(chosen.path, saved).ok(), c.saves == 1);
        if (c.saves == 1) {
            EXPECT_EQ(Bytes(saved.Record), Bytes(measured)); // as the file holds it
            EXPECT_EQ(saved.Data.size(), 2u);
        }
        // ...which are in force afterwards all the same.
        EXPECT_EQ(d.Current.Period, RoundToReal6(0.02));
        EXPECT_EQ(d.Current.CurrentMaxText.str(), "1 uA");
        if (c.replaced) {
            EXPECT_EQ(d.Current.ProgramText.str(), "LEVEL(100,2);\r\nOPEN(1);\r\nLEVEL(-100,2);");
            EXPECT_TRUE(d.Data.empty());
            EXPECT_FALSE(d.DataModified);
            // Replacing the program starts a new untitled record even after Yes, so the caption
            // names neither the saved file nor the old one.
            EXPECT_TRUE(d.Untitled);
            EXPECT_EQ(w.ui.Caption(), "Orvanex");
            // Each step compiles to two points, so three steps give 6. Their times add up to 2 + 1
            // + 2 = 5 s, and the time axis is fitted to that.
            ASSERT_EQ(d.Program.Count, 6);
            EXPECT_DOUBLE_EQ(d.Program.Duration(), 5);
            EXPECT_EQ(d.Current.TimeMinText.str(), "0");
            EXPECT_EQ(d.Current.TimeMaxText.str(), "5 s");
            EXPECT_DOUBLE_EQ(d.TimeAxis.Max, 5);
        } else {
            EXPECT_EQ(d.Current.ProgramText.str(), "Linear (-400,400,50);");
            EXPECT_EQ(d.Data.size(), 2u);
            EXPECT_TRUE(d.DataModified);
            EXPECT_EQ(w.ui.Caption(), "Orvanex - [old.orx]");
            EXPECT_EQ(d.Program.Count, 2);
            EXPECT_EQ(d.Current.TimeMaxText.str(), "16 s");
        }
        ExpectStored(w);
        EXPECT_TRUE(w.ui.Faults().empty());
    }
}

TEST_F(ParametersTest, RejectedFieldsAreReportedInOrderAndTheRestStillRuns) {
    f.Start();
    const MethodRecord before = f.Doc().Current;
    const AxisRange current = f.Doc().CurrentAxis, potential = f.Doc().PotentialAxis;
    Confirm(f, {{102, "abc"}, {105, "5"}, {106, "20"}, {107, "4"}});
    // A refused axis gives one message, 6 for the current and 7 for the potential. The boxes are
    // not cleared between the two confirmations, so the list read at the end starts with this same
    // pair, followed by 6, 7, 10 and 9 from the second one.
    EXPECT_EQ(WindowMessages(f.ui), (std::vector<int>{6, 7}));
    const Document& d = f.Doc();
    // One bad limit leaves both the stored text and the compiled range of its axis as they were,
    // while the period and the electrodes typed with it are still taken.
    EXPECT_EQ(d.Current.CurrentMinText, before.CurrentMinText);
    EXPECT_EQ(d.Current.PotentialMaxText, before.PotentialMaxText);
    EXPECT_EQ(d.CurrentAxis, current);
    EXPECT_EQ(d.PotentialAxis, potential);
    EXPECT_EQ(d.Current.Period, RoundToReal6(0.02));
    EXPECT_EQ(d.Config.Electrodes, 4);
    ExpectStored(f);

    // Every field refused at once: all four messages, in the order of the steps.
    Confirm(f, {{106, "0.5"}, {102, "1 A"}, {103, "1 A"}, {104, "x"}, {107, "five"}});
    // The points check comes after the program, whose schedule it looks at.
    EXPECT_EQ(WindowMessages(f.ui), (std::vector<int>{6, 7, 6, 7, 10, 9}));
    EXPECT_EQ(d.Current.Period, RoundToReal6(0.0005)); // the warning leaves it in force
}

// The device starts with 2 electrodes, so 2 is what remains after a refusal. A leading blank or a
// "$" is accepted in front of the number, an empty field is not.
TEST_F(ParametersTest, ElectrodesMustBeAConnectionTheDeviceHas) {
    struct Case {
        std::set<int> device;
        const char* typed;
        int electrodes;
        bool refused;
    };
    for (const Case& c :
         {Case{{2, 4}, "3", 2, true}, Case{{2, 4}, "4", 4, false}, Case{{2, 3, 4}, " 3", 3, false},
          Case{{2, 3, 4}, "258", 2, true},  // would wrap to 2 in a byte
          Case{{2, 3, 4, 5}, "5", 2, true}, // item 404 is the display mode
          Case{{2, 3, 4}, "$3", 3, false}, Case{{2, 3, 4}, "", 2, true}}) {
        SCOPED_TRACE(c.typed);
        WindowFixture w(c.device);
        w.Start();
        Confirm(w, {{107, c.typed}});
        EXPECT_EQ(WindowMessages(w.ui), c.refused ? std::vector<int>{9} : std::vector<int>{});
        EXPECT_EQ(w.Doc().Config.Electrodes, c.electrodes);
        for (int n = 2; n <= 4; ++n) {
            // Connections 2 to 4 have the items 401 to 403, and an item exists only for a
            // connection the device has. Exactly the one in force may be checked.
            if (!w.ui.HasMenuItem(399 + n)) continue;
            EXPECT_EQ(w.ui.IsMenuItemChecked(399 + n), n == c.electrodes) << n;
        }
        // The display mode items come right after the electrode items, so a wrong index would show
        // up here as a moved check mark.
        EXPECT_TRUE(w.ui.IsMenuItemChecked(404));
        EXPECT_FALSE(w.ui.IsMenuItemChecked(405));
    }
}

TEST_F(ParametersTest, EnterInTheProgramEditStartsANewLine) {
    f.Start();
    f.ui.OnDialog(ParametersResource, [](ScriptedDialog& d) {
        d.SetFocus(101);
        d.Type(101, "LEVEL(100,2);");
        d.Enter();
        EXPECT_FALSE(d.Ended());
        // Type replaces the whole text of the edit, so the text so far, including the line break
        // from Enter, is read back and put in front.
        d.Type(101, d.Text(101) + "OPEN(1);");
        d.SetFocus(106);
        d.Enter(); // outside the program edit Enter is OK, the default button
        EXPECT_TRUE(d.Ended());
    });
    f.ui.Command(202);
    EXPECT_EQ(f.Doc().Current.ProgramText.str(), "LEVEL(100,2);\r\nOPEN(1);");
    EXPECT_EQ(f.Doc().Program.Count, 4);
}

// Three different reasons to refuse a program before anything is stored: a character outside the
// code page, a compile error in a text short enough to store, and a text that fits the edit but
// grows past 500 when each LF becomes CR LF (166 lines of 4 characters are 664).
TEST_F(ParametersTest, AProgramThatCannotBeStoredWholeKeepsTheDialogOpen) {
    f.Start();
    std::string many;
    for (int i = 0; i < 51; ++i)
        many += "OPEN(1); "; // 459 characters
    std::string lines;       // 498 characters in the edit, 664 with CR LF
    for (int i = 0; i < 166; ++i)
        lines += "A;\n";
    struct Case {
        std::string program;
        std::string firstLine;
    };
    for (const Case& c :
         {Case{"LEVEL(1,2); \xE2\x98\x83",
               "The program contains characters that cannot be stored: \xE2\x98\x83"},
          Case{many, "Potential program error"},
          Case{
              lines,
              "The program has 664 characters with its line breaks; at most 500 can be stored."}}) {
        const std::size_t before = f.ui.MessageBoxes().size();
        f.ui.OnDialog(ParametersResource, [&](ScriptedDialog& d) {
            d.Type(101, c.program);
            d.Press(1);
            EXPECT_FALSE(d.Ended());
            EXPECT_EQ(d.Text(101), c.program); // the typing is still there
            // The same dialog must still accept a good program after the refusal, so the second OK
            // closes it and no further box appears.
            d.Type(101, "LEVEL(1,2);");
            d.Press(1);
            EXPECT_TRUE(d.Ended());
        });
        f.ui.Command(202);
        ASSERT_EQ(f.ui.MessageBoxes().size(), before + 1);
        const auto& box = f.ui.MessageBoxes().back();
        // The box belongs to the dialog, not the main window, so WindowMessages would leave it
        // out. That is why the box is examined directly.
        EXPECT_EQ(box.owner, ParametersResource);
        EXPECT_EQ(box.request.caption, "Measurement parameters");
        EXPECT_EQ(box.request.text.substr(0, c.firstLine.size()), c.firstLine);
        EXPECT_EQ(f.Doc().Current.ProgramText.str(), "LEVEL(1,2);");
        // Puts the starting program back, so that the next case again confirms a text that differs
        // from the record.
        f.Doc().Current.ProgramText.Set("Linear (-400,400,50);");
    }
}

// The edit works in UTF-8 and the record in a code page with one byte per character: the two bytes
// of µ become B5 and the three bytes of the euro sign become 80.
TEST_F(ParametersTest, TextsAreStoredInTheRecordsCodePage) {
    f.Start();
    Confirm(f, {{101, "LEVEL(1,2); \xC2\xB5 \xE2\x82\xAC"}}); // µ and the euro sign
    EXPECT_EQ(f.Doc().Current.ProgramText.str(), "LEVEL(1,2); \xB5 \x80");
    // With unsaved points, a changed program would bring up message 3. Pressing OK on the
    // untouched text therefore shows that the conversion to the edit and back gives an equal text.
    f.GiveUnsavedPoints();
    f.ui.OnDialog(ParametersResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(101), "LEVEL(1,2); \xC2\xB5 \xE2\x82\xAC");
        d.Press(1);
    });
    f.ui.Command(202);
    EXPECT_EQ(WindowMessages(f.ui), std::vector<int>{}); // unchanged: nothing asked
    EXPECT_EQ(f.Doc().Data.size(), 2u);
}

// The steps run one after another in the same window, so later ones override earlier ones: the
// period ends as 2.5 ms from 305, not 5 ms from 202, and the time axis as 2 min from 301.
TEST_F(ParametersTest, EveryEditingCommandLeavesTheStoredMethodEqualToTheRecord) {
    f.Start();
    struct Step {
        int command;
        const char* resource;
        std::vector<std::pair<int, std::string>> typed;
    };
    const Step steps[] = {
        {202, ParametersResource, {{102, "-2"}, {103, "2 uA"}, {106, "5"}, {101, "LEVEL(1,3);"}}},
        {203, "DESCRIPTION_1", {{101, "Cell 7\nsecond line"}}},
        {301, "TIME_AXIS", {{101, "1"}, {102, "2 min"}}},
        {302, "CURRENT_AXIS", {{101, "-1"}, {102, "1 mA"}}},
        {303, "POTENTIAL_AXIS", {{101, "-1"}, {102, "1 V"}}},
        {305, "PERIOD_MS", {{101, "2.5"}}},
        {304, nullptr, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // A stale slot shows a command that forgets to store.
        f.Doc().Methods.Methods[0].Description.Set("stale");
        // A step without a resource opens no dialog, so no script is registered for it. Seven
        // commands therefore run six dialogs, as counted at the end.
        if (s.resource) {
            f.ui.OnDialog(s.resource, [&s](ScriptedDialog& d) {
                for (const auto& [id, text] : s.typed)
                    d.Type(id, text);
                d.Press(1);
                EXPECT_TRUE(d.Ended());
            });
        }
        f.ui.Command(s.command);
        ExpectStored(f);
    }
    const MethodRecord& r = f.Doc().Current;
    EXPECT_EQ(r.ProgramText.str(), "LEVEL(1,3);");
    EXPECT_EQ(r.Description.str(), "Cell 7\r\nsecond line");
    EXPECT_EQ(r.TimeMaxText.str(), "2 min");
    EXPECT_EQ(r.CurrentMaxText.str(), "1 mA");
    EXPECT_EQ(r.PotentialMaxText.str(), "1 V");
    EXPECT_EQ(r.Period, RoundToReal6(0.0025));
    // 302 recompiled the program in mA.
    EXPECT_DOUBLE_EQ(f.Doc().Program.Points[1].Value, 1e-3);
    EXPECT_EQ(f.ui.DialogsRun().size(), 6u);
}

// A single LF, a CR LF pair and a single CR all become CR LF in the record. A character that
// cannot be stored makes the conversion return false, with "?" in its place in the output, and
// repeated ones are reported once. FirstUtf8Chars counts characters, not bytes: two é are four
// bytes.
TEST(ParameterRules, TextBoundary) {
    std::string out, refused;
    EXPECT_TRUE(EditTextToRecord("a\nb\r\nc\rd", out));
    EXPECT_EQ(out, "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(RecordTextToEdit("a\r\nb\xE9"), "a\nb\xC3\xA9");
    // The length is passed explicitly because a plain literal would end at the zero byte and leave
    // just "x".
    EXPECT_FALSE(EditTextToRecord(std::string("x\0y", 3), out, &refused));
    EXPECT_EQ(out, "x?y"); // a zero byte would end the stored text
    EXPECT_FALSE(EditTextToRecord("\xE2\x98\x83 \xE2\x98\x83", out, &refused));
    EXPECT_EQ(refused, "\xE2\x98\x83");
    EXPECT_EQ(CutRecordText("ab\r\ncd", 3), "ab"); // never half a line break
    EXPECT_EQ(CutRecordText("abc\r\nd", 5), "abc\r\n");
    EXPECT_EQ(CutRecordText("abc", 4), "abc");
    EXPECT_EQ(FirstUtf8Chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(PeriodMsOneDecimal(0.01), "10.0");
}

} // namespace
} // namespace orvanex

namespace orvanex {
namespace {

TEST_F(ParametersTest, AProgramTheRulesWouldChangeIsShownWithItsWarningsBeforeOkTakesIt) {
    f.Start();
    const std::string before = f.Doc().Current.ProgramText.str();
    // No: the dialog stays open with the text; Yes: the program is taken as it is.
    f.ui.QueueAnswer(MessageAnswer::No);
    // The answers are used in the order queued: No for the first OK, Yes for the second. The text
    // is not typed again in between.
    f.ui.QueueAnswer(MessageAnswer::Yes);
    f.ui.OnDialog(ParametersResource, [](ScriptedDialog& d) {
        // OPEN follows the semicolon without a blank or line break and is skipped, while the same
        // two steps separated by a blank, confirmed further down, raise no question. The "2 s" is
        // quoted as "2S" in the warning and counts as 0.
        d.Type(101, "LEVEL(100,2);OPEN(1); LEVEL(100,2 s);");
        d.Press(1);
        EXPECT_FALSE(d.Ended()) << "No goes back to the dialog";
        d.Press(1);
        EXPECT_TRUE(d.Ended());
    });
    f.ui.Command(202, CommandSource::Button);
    const auto& boxes = f.ui.MessageBoxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.buttons, MessageButtons::YesNo);
    EXPECT_THAT(boxes[0].request.text, ::testing::HasSubstr("\"OPEN(1);\" is skipped"));
    EXPECT_THAT(boxes[0].request.text,
                ::testing::HasSubstr("argument 2 of LEVEL (\"2S\") is no number and is read as 0"));
    EXPECT_NE(f.Doc().Current.ProgramText.str(), before);
    // Yes stores the text exactly as typed, with the skipped step and the unreadable argument
    // still in it. The warnings describe how it is read and do not rewrite it.
    EXPECT_EQ(f.Doc().Current.ProgramText.str(), "LEVEL(100,2);OPEN(1); LEVEL(100,2 s);");

    // A program the rules read as written asks nothing.
    const std::size_t shown = f.ui.MessageBoxes().size();
    Confirm(f, {{101, "LEVEL(100,2); OPEN(1);"}});
    // Starts at the boxes added by the last confirmation. Other messages would be allowed here;
    // the test rules out just a Yes/No question.
    for (std::size_t k = shown; k < f.ui.MessageBoxes().size(); ++k)
        EXPECT_NE(f.ui.MessageBoxes()[k].request.buttons, MessageButtons::YesNo);
}

} // namespace
} // namespace orvanex
