// The menu and accelerator tables: their syntax, the shipped tables, and the
// by-number operations of the menu model.

#include "platform/menu_resource.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

// Returns a value, so it cannot use ASSERT, which needs a void function. A failed parse is
// recorded and the caller goes on with whatever table is left, which is why callers check sizes
// before they index.
MenuTable Parse(const std::string& text) {
    MenuTable t;
    std::string error;
    EXPECT_TRUE(ParseMenuTable(text, t, error)) << error;
    return t;
}

TEST(MenuTable, ReadsPopupsItemsSeparatorsAndChecks) {
    MenuTable t = Parse("# comment\n"
                        "POPUP \"&File\"\n"
                        "  MENUITEM 101 \"&New\"\n"
                        "  SEPARATOR\n"
                        "  MENUITEM 102 \"&Open             F2\" CHECKED\n"
                        "END\n"
                        "POPUP \"Say \\\"hi\\\"\"\nEND\n");
    ASSERT_EQ(t.popups.size(), 2u);
    EXPECT_EQ(t.popups[0].text, "&File");
    ASSERT_EQ(t.popups[0].entries.size(), 3u);
    // The fields are separator, command, text and checked, in this order.
    EXPECT_EQ(t.popups[0].entries[0], (MenuEntry{false, 101, "&New", false}));
    EXPECT_TRUE(t.popups[0].entries[1].separator);
    EXPECT_EQ(t.popups[0].entries[2], (MenuEntry{false, 102, "&Open             F2", true}));
    // A backslash before a quote keeps the quote in the text, and a popup without entries is
    // valid.
    EXPECT_EQ(t.popups[1].text, "Say \"hi\"");
}

TEST(MenuTable, RefusesMalformedTablesNamingTheLine) {
    struct Case {
        const char* text;
        // A fragment that the error message must contain, so the rest of its wording can change
        // without breaking the test.
        const char* fault;
    } cases[] = {
        {"MENUITEM 1 \"a\"\n", "line 1"},
        {"POPUP \"a\"\n MENUITEM x \"a\"\nEND\n", "line 2"},
        {"POPUP \"a\"\n MENUITEM 5 \"a\nEND\n", "unterminated"},
        {"POPUP \"a\"\n MENUITEM 5 \"a\"\n MENUITEM 5 \"b\"\nEND\n", "twice"},
        {"POPUP \"a\"\n MENUITEM 5 \"a\" GREYED\nEND\n", "GREYED"},
        {"POPUP \"a\"\n", "no END"},
        {"END\n", "END"},
        {"POPUP a\nEND\n", "quoted"},
    };
    for (const Case& c : cases) {
        MenuTable t;
        std::string error;
        EXPECT_FALSE(ParseMenuTable(c.text, t, error)) << c.text;
        // Finding the fragment shows that the text was refused for the intended reason and not for
        // some other fault.
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(AcceleratorTable, ReadsKeysAndRefusesBadLines) {
    std::vector<Accelerator> t;
    std::string error;
    ASSERT_TRUE(ParseAcceleratorTable("# x\nF2 102\nR  201\nF12 5\n", t, error)) << error;
    EXPECT_EQ(t, (std::vector<Accelerator>{{"F2", 102}, {"R", 201}, {"F12", 5}}));
    // Letters must be capitals, F13 is past the accepted function keys, and command 0 is refused.
    // A key may appear only once, since F2 could not choose between 102 and 103.
    for (const char* bad : {"r 201\n", "F13 1\n", "F2\n", "F2 102\nF2 103\n", "Esc 1\n", "R 0\n"})
        EXPECT_FALSE(ParseAcceleratorTable(bad, t, error)) << bad;
}

// The shipped tables, as the main window routes them.
TEST(ShippedTables, Menu1AndMainAccelParse) {
    std::string dir = ScriptedFramework::SourceResourceDirectory();
    auto menu = ReadTextFile(dir + "/MENU_1.menu");
    auto accel = ReadTextFile(dir + "/MAIN_ACCEL.accel");
    // Both files must have been read before they are dereferenced below.
    ASSERT_TRUE(menu && accel);
    MenuTable t = Parse(*menu);
    std::vector<std::string> popups;
    for (const auto& p : t.popups)
        popups.push_back(p.text);
    EXPECT_EQ(popups, (std::vector<std::string>{"&File", "&Work", "&Range", "&Options", "&Methods",
                                                "&Setup", "&Help"}));
    std::vector<Accelerator> keys;
    std::string error;
    ASSERT_TRUE(ParseAcceleratorTable(*accel, keys, error)) << error;
    // Compared in file order, so moving a line in the table fails here too. Two keys may share a
    // command, as T and X do with 301; only a repeated key is an error.
    EXPECT_EQ(keys, (std::vector<Accelerator>{{"F2", 102},
                                              {"F3", 103},
                                              {"F5", 106},
                                              {"R", 201},
                                              {"P", 202},
                                              {"M", 203},
                                              {"D", 204},
                                              {"T", 301},
                                              {"X", 301},
                                              {"C", 302},
                                              {"Y", 302},
                                              {"V", 303},
                                              {"F1", 701}}));
}

TEST(MenuModel, OperatesByCommandNumberAndIgnoresUnknownNumbers) {
    MenuModel m(
        Parse("POPUP \"&Methods\"\n MENUITEM 501 \"&Insert method\"\n SEPARATOR\n"
              " MENUITEM 519 \"Item\"\nEND\nPOPUP \"&Help\"\n MENUITEM 701 \"&Help\"\nEND\n"));
    // The first number names the entry to insert before, the second is the new command. 518 goes
    // before 519, then 517 before 518, which gives 501, separator, 517, 518, 519. The separator
    // takes up index 1, so the new entries start at index 2.
    EXPECT_TRUE(m.Insert(519, 518, "&1 - A"));
    EXPECT_TRUE(m.Insert(518, 517, "&2 - B"));
    const auto& entries = m.Table().popups[0].entries;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].command, 517);
    EXPECT_EQ(entries[3].command, 518);
    EXPECT_EQ(entries[4].command, 519);

    EXPECT_TRUE(m.Check(518, true));
    EXPECT_TRUE(m.IsChecked(518));
    EXPECT_TRUE(m.SetText(519, "&0 - Standard"));
    EXPECT_EQ(m.Text(519), "&0 - Standard");
    // Deletes by command number, not by position; 518 and 519 keep their numbers although they
    // move up.
    EXPECT_TRUE(m.Delete(517));
    EXPECT_FALSE(m.Has(517));

    // Numbers the menu does not hold change nothing.
    EXPECT_FALSE(m.Check(401, true));
    EXPECT_FALSE(m.IsChecked(401));
    EXPECT_FALSE(m.Insert(400, 399, "x"));
    EXPECT_FALSE(m.Delete(401));
    EXPECT_FALSE(m.SetText(401, "x"));
    EXPECT_EQ(m.Text(401), "");
    // The five entries less the deleted 517 leave 4, so none of the refused calls above added or
    // removed one.
    EXPECT_EQ(m.Table().popups[0].entries.size(), 4u);
    EXPECT_EQ(m.Table().popups[1].entries.size(), 1u);
}

} // namespace
} // namespace orvanex
