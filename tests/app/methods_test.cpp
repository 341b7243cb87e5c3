// Methods on the scripted framework: the menu items 519 - i with their labels
// and checks, inserting, deleting and selecting, and opening a data file
// while another method is current.

#include "app/ids.h"
#include "app/methods.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "tests/app/window_fixture.h"
#include "tests/files/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each test in a directory of its own, so tests can run side by side.
struct OwnDirectory {
    testing::ScratchDir scratch;
};
// Base classes are constructed in the order listed, so the scratch directory exists before
// WindowFixture receives its path, and it is removed only after the window is gone. Swapping the
// bases would pass on the path of an object not yet built.
struct MethodsWindow : OwnDirectory, testing::WindowFixture {
    MethodsWindow() : WindowFixture({2, 3, 4}, scratch.path()) {}
};

// The method items of the Methods menu from the top, as "label" or "label *"
// when checked.
std::vector<std::string> MethodItems(const ScriptedFramework& ui) {
    std::vector<std::string> items;
    for (const MenuPopup& popup : ui.Menu().Table().popups) {
        if (popup.text != "&Methods") continue;
        // The range check keeps out the Insert and Delete entries, 501 and 502, which share this
        // popup.
        for (const MenuEntry& e : popup.entries)
            if (!e.separator && e.command >= 510 && e.command <= 519)
                items.push_back(e.text + (e.checked ? " *" : ""));
    }
    return items;
}

// The script must be in place before the command is sent, because the dialog runs inside the
// command. The new method takes index 0 and the older ones move up by one.
void Insert(MethodsWindow& f, const std::string& name) {
    f.ui.OnDialog(MethodInsertResource, [name](ScriptedDialog& d) {
        d.Type(MethodNameEdit, name);
        d.Press(DialogOk);
    });
    f.ui.Command(ids::CmdInsertMethod);
}

// The number is the one shown in the menu label, not the storage index. It is passed as text so
// that malformed input can be tried as well.
void Delete(MethodsWindow& f, const std::string& number) {
    f.ui.OnDialog(MethodDeleteResource, [number](ScriptedDialog& d) {
        d.Type(MethodNameEdit, number);
        d.Press(DialogOk);
    });
    f.ui.Command(ids::CmdDeleteMethod);
}

// Fresh start, then Standard, A and B: B holds a 20 s time axis.
void ThreeMethods(MethodsWindow& f) {
    // Storage ends up as B at index 0, A at 1 and Standard at 2. The axis text is changed between
    // the two inserts, so A keeps 16 s and B gets 20 s.
    f.Start();
    Insert(f, "A");
    f.Doc().Current.TimeMaxText.Set("20 s");
    Insert(f, "B");
}

TEST(Methods, FreshConfigurationShowsOneCheckedStandard) {
    MethodsWindow f;
    f.Start();
    EXPECT_THAT(MethodItems(f.ui), ElementsAre("&0 - Standard *"));
    EXPECT_TRUE(f.ui.Faults().empty());
}

TEST(Methods, InsertDeleteSelectAndOpen) {
    struct Case {
        const char* name;
        std::function<void(MethodsWindow&)> act;
        std::vector<std::string> items;
        std::string currentName; // name of the current method afterwards
    };
    // A label's number is MethodCount less the index. With MethodCount 2, number 0 is Standard at
    // index 2 and number 2 is B at index 0. Deleting B leaves CurrentMethod at 0, where A now
    // stands. Number 3 is above the range, "1.0" and "-1" are refused, and "$1" is read as
    // hexadecimal 1, which removes A.
    const std::vector<Case> cases = {
        {"insert A then B", [](MethodsWindow&) {}, {"&0 - Standard", "&1 - A", "&2 - B *"}, "B"},
        {"delete B (number 2) while A is current",
         [](MethodsWindow& f) {
             // A is current at index 1 when B at index 0 is removed. The other two move down by
             // one while CurrentMethod stays 1.
             f.ui.Command(ids::CmdMethodItem(1)); // A
             Delete(f, "2");
         },
         // Standard moved into A's index, so it is current now.
         {"&0 - Standard *", "&1 - A"},
         "Standard"},
        {"delete Standard (number 0)",
         [](MethodsWindow& f) { Delete(f, "0"); },
         {"&0 - A", "&1 - B *"},
         "B"},
        {"delete the current method B",
         [](MethodsWindow& f) { Delete(f, "2"); },
         {"&0 - Standard", "&1 - A *"},
         "A"},
        {"number out of range",
         [](MethodsWindow& f) { Delete(f, "3"); },
         {"&0 - Standard", "&1 - A", "&2 - B *"},
         "B"},
        {"not a whole number",
         [](MethodsWindow& f) { Delete(f, "1.0"); },
         {"&0 - Standard", "&1 - A", "&2 - B *"},
         "B"},
        {"negative number",
         [](MethodsWindow& f) { Delete(f, "-1"); },
         {"&0 - Standard", "&1 - A", "&2 - B *"},
         "B"},
        {"hexadecimal number",
         [](MethodsWindow& f) { Delete(f, "$1"); },
         {"&0 - Standard", "&1 - B *"},
         "B"},
        {"cancelled delete",
         [](MethodsWindow& f) {
             // A valid number is typed before Cancel, so an unchanged list shows that Cancel
             // discards the input and not that the input was refused.
             f.ui.OnDialog(MethodDeleteResource, [](ScriptedDialog& d) {
                 d.Type(MethodNameEdit, "0");
                 d.Press(DialogCancel);
             });
             f.ui.Command(ids::CmdDeleteMethod);
         },
         {"&0 - Standard", "&1 - A", "&2 - B *"},
         "B"},
        {"cancelled insert",
         [](MethodsWindow& f) {
             f.ui.OnDialog(MethodInsertResource, [](ScriptedDialog& d) {
                 d.Type(MethodNameEdit, "C");
                 d.Press(DialogCancel);
             });
             f.ui.Command(ids::CmdInsertMethod);
         },
         {"&0 - Standard", "&1 - A", "&2 - B *"},
         "B"},
        {"select Standard",
         [](MethodsWindow& f) { f.ui.Command(519 - 2); },
         {"&0 - Standard *", "&1 - A", "&2 - B"},
         "Standard"},
        {"open a data file while B is current",
         [](MethodsWindow& f) {
             // 42 s occurs in none of the three methods, so finding it afterwards proves that it
             // came from the file. Opening makes index 2, the method shown as 0, current instead
             // of B.
             MethodRecord fileRecord;
             fileRecord.TimeMaxText.Set("42 s");
             const std::string path = f.dir + "/m.orx";
             ASSERT_TRUE(WriteDataFile(path, fileRecord, {{0, 0, 0}}).ok());
             FileDialogResult chosen;
             chosen.confirmed = true;
             chosen.path = path;
             chosen.fileName = "m.orx";
             chosen.directory = f.dir;
             f.ui.QueueFileDialog(chosen);
             f.ui.Command(102);
             // The file's parameters replace those of the method shown as 0.
             EXPECT_EQ(f.Doc().Methods.Methods[2].TimeMaxText.str(), "42 s");
             EXPECT_EQ(f.Doc().Current.TimeMaxText.str(), "42 s");
         },
         {"&0 - Standard *", "&1 - A", "&2 - B"},
         "Standard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new window and directory, since the actions change the list and may
        // write files.
        MethodsWindow f;
        ThreeMethods(f);
        c.act(f);
        EXPECT_THAT(MethodItems(f.ui), ElementsAreArray(c.items));
        const MethodList& list = f.Doc().Methods;
        EXPECT_EQ(list.MethodNames[list.CurrentMethod].str(), c.currentName);
        // The working record must equal the stored record of the current method after each of
        // these actions, including the refused and cancelled ones.
        EXPECT_EQ(f.Doc().Current, list.Methods[list.CurrentMethod]);
        EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front();
    }
}

TEST(Methods, InsertedMethodHoldsTheParametersOfTheMomentAndBecomesCurrent) {
    MethodsWindow f;
    ThreeMethods(f);
    const MethodList& list = f.Doc().Methods;
    // Three methods give a MethodCount of 2, because it is the highest index and not the number of
    // methods.
    EXPECT_EQ(list.MethodCount, 2);
    EXPECT_EQ(list.CurrentMethod, 0);
    EXPECT_EQ(list.MethodNames[0].str(), "B");
    EXPECT_EQ(list.Methods[0].TimeMaxText.str(), "20 s");
    EXPECT_EQ(list.Methods[1].TimeMaxText.str(), "16 s"); // A, from before the change
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 20);           // axes parsed from B
    // Selecting A applies its record, axes and all; the points stay.
    f.Doc().Data = {{1, 2e-9, 0.3}};
    // Points and the modified flag are set by hand to show that selecting a method changes
    // parameters only and discards no unsaved data.
    f.Doc().DataModified = true;
    f.ui.Command(ids::CmdMethodItem(1));
    EXPECT_EQ(f.Doc().Current.TimeMaxText.str(), "16 s");
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 16);
    EXPECT_EQ(f.Doc().Data.size(), 1u);
    EXPECT_TRUE(f.Doc().DataModified);
}

TEST(Methods, EleventhMethodIsRefusedWithMessageThirteen) {
    MethodsWindow f;
    f.Start();
    // Nine inserts on top of Standard fill the ten places, so the highest index is 9.
    for (int i = 1; i <= 9; ++i)
        Insert(f, "m" + std::to_string(i));
    ASSERT_EQ(f.Doc().Methods.MethodCount, 9);
    ASSERT_EQ(MethodItems(f.ui).size(), 10u);
    EXPECT_EQ(MethodItems(f.ui).front(), "&0 - Standard");
    EXPECT_EQ(MethodItems(f.ui).back(), "&9 - m9 *");

    // The nine inserts have already run dialogs, so the count is compared before and after. The
    // limit is checked before the dialog opens, which spares the user from typing a name in vain.
    const std::size_t dialogs = f.ui.DialogsRun().size();
    f.ui.Command(ids::CmdInsertMethod);
    EXPECT_EQ(f.ui.DialogsRun().size(), dialogs); // no dialog
    ASSERT_FALSE(f.ui.MessageBoxes().empty());
    EXPECT_EQ(f.ui.MessageBoxes().back().request.text, "Cannot insert the method (max 10)");
    EXPECT_EQ(f.Doc().Methods.MethodCount, 9);
    EXPECT_EQ(MethodItems(f.ui).size(), 10u);
}

TEST(Methods, DeleteWithASingleMethodOpensNoDialog) {
    MethodsWindow f;
    f.Start();
    // The last method cannot be deleted, so there is always a current one. The command returns
    // without a dialog or a change.
    f.ui.Command(ids::CmdDeleteMethod);
    EXPECT_TRUE(f.ui.DialogsRun().empty());
    EXPECT_THAT(MethodItems(f.ui), ElementsAre("&0 - Standard *"));
}

TEST(Methods, NamesUpToTwentyCharactersInTheRecordsCodePage) {
    MethodsWindow f;
    f.Start();
    Insert(f, "12345678901234567890xyz"); // the edit takes 20
    EXPECT_EQ(f.Doc().Methods.MethodNames[0].str(), "12345678901234567890");
    // The two UTF-8 bytes C3 A9 become the single byte E9 in the record and are turned back into
    // UTF-8 for the menu label.
    Insert(f, "caf\xC3\xA9"); // é, one byte on file
    EXPECT_EQ(f.Doc().Methods.MethodNames[0].str(), "caf\xE9");
    EXPECT_EQ(MethodItems(f.ui).back(), "&2 - caf\xC3\xA9 *");
    Insert(f, ""); // an empty name is accepted
    // The label is "&3 - " with nothing after it, and MethodItems adds " *", hence the two spaces.
    EXPECT_EQ(MethodItems(f.ui).back(), "&3 -  *");

    // A character the code page lacks keeps the dialog open with a message;
    // Cancel then leaves the list alone.
    f.ui.OnDialog(MethodInsertResource, [](ScriptedDialog& d) {
        d.Type(MethodNameEdit, "\xE2\x88\x9A"); // square root sign
        d.Press(DialogOk);
        // Checked before Cancel is pressed, as only then does it show that OK was refused.
        EXPECT_FALSE(d.Ended());
        d.Press(DialogCancel);
    });
    f.ui.Command(ids::CmdInsertMethod);
    ASSERT_FALSE(f.ui.MessageBoxes().empty());
    // The message belongs to the dialog and not to the main window, whose owner string is empty.
    EXPECT_EQ(f.ui.MessageBoxes().back().owner, MethodInsertResource);
    EXPECT_EQ(f.ui.MessageBoxes().back().request.caption, "Insert method");
    // The three accepted names put the highest index at 3, and the refused one adds nothing.
    EXPECT_EQ(f.Doc().Methods.MethodCount, 3);
}

TEST(Methods, StoredMethodsComeBackOnTheMenuAtStart) {
    // WindowFixture is used directly here because the directory must already hold the
    // configuration file when the window is built.
    testing::ScratchDir scratch;
    const std::string dir = scratch.path();
    {
        Document doc;
        ResetToDefaults(doc);
        // Indexes 0 to 3 are in use and shown in reverse: Standard at index 3 becomes number 0,
        // "two" at index 2 number 1, "one" number 2 and "zero" number 3.
        doc.Methods.MethodCount = 3;
        doc.Methods.CurrentMethod = 2;
        doc.Methods.MethodNames[1].Set("one");
        doc.Methods.MethodNames[2].Set("two");
        doc.Methods.MethodNames[3].Set("Standard");
        doc.Methods.MethodNames[0].Set("zero");
        // Only the current method gets 30 s, so the axis maximum at the end shows that its record
        // was applied at start.
        doc.Methods.Methods[2].TimeMaxText.Set("30 s");
        const auto bytes = EncodeConfiguration(doc.Methods, doc.Config);
        std::ofstream(dir + "/orvanex.ini", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    testing::WindowFixture f({2, 3, 4}, dir);
    f.Start();
    // The third method in storage order is current and checked.
    EXPECT_THAT(MethodItems(f.ui),
                ElementsAre("&0 - Standard", "&1 - two *", "&2 - one", "&3 - zero"));
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 30);
}

TEST(Methods, DialogsFollowTheirResources) {
    MethodsWindow f;
    ThreeMethods(f);
    f.ui.OnDialog(MethodDeleteResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Delete method");
        // Fatal, because the next check reads through the pointer. It ends only the script, and
        // the dialog sequence is still checked at the end.
        ASSERT_NE(d.Find(MethodNameEdit), nullptr);
        EXPECT_EQ(d.Find(MethodNameEdit)->limit, 20);
        EXPECT_EQ(d.Text(MethodNameEdit), ""); // the buffer was emptied
        ASSERT_NE(d.Find(DialogOk), nullptr);
        EXPECT_TRUE(d.Find(DialogOk)->isDefault);
        // Escape cancels, so the list still has three methods and the insert command that follows
        // is not affected.
        d.Escape();
    });
    f.ui.Command(ids::CmdDeleteMethod);
    f.ui.OnDialog(MethodInsertResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Insert method");
        EXPECT_EQ(d.Find(MethodNameEdit)->limit, 20);
        EXPECT_EQ(d.Text(MethodNameEdit), "");
        d.Escape();
    });
    f.ui.Command(ids::CmdInsertMethod);
    // The first two entries come from ThreeMethods and the last two from the commands sent here.
    EXPECT_THAT(f.ui.DialogsRun(),
                ElementsAre("METHOD_INSERT", "METHOD_INSERT", "METHOD_DELETE", "METHOD_INSERT"));
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front();
}

} // namespace
} // namespace orvanex
