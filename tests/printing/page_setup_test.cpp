// Page setup on the scripted host: the edits with one decimal, the silent
// rules of OK, the font and colour choosers, and Cancel.

#include "printing/page_setup.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanex {
namespace {

// Drives the page setup dialog by script and checks which values reach a PageLayout. Edit
// registers the script, runs EditPageLayout on the fixture's layout and returns its result: true
// after OK, false after Cancel. The layout lasts through a test, so a second Edit shows what the
// first one stored. TearDown wants the shared host free of faults, so a script that touches a
// missing or disabled control fails its test. PageLayoutProblem is tested apart from the dialog,
// with layouts built by hand.
struct PageSetupFixture : ::testing::Test {
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    PageLayout layout;
    bool Edit(std::function<void(ScriptedDialog&)> script) {
        ui.OnDialog("PAGE_SETUP_PP", std::move(script));
        return EditPageLayout(ui, layout);
    }
    void TearDown() override { EXPECT_TRUE(ui.Faults().empty()); }
};

TEST_F(PageSetupFixture, OpensWithOneDecimal) {
    layout.FrameWidth = 12.34;
    layout.TopMargin = -0.25;
    Edit([](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(101), "12.3");
        EXPECT_EQ(d.Text(102), "24.0");
        EXPECT_EQ(d.Text(103), "2.0");
        // -0.25 is exact in binary and so a true tie, which goes to the even digit: -0.2, not
        // -0.3.
        EXPECT_EQ(d.Text(104), "-0.2"); // -0.25 to one decimal, as printf rounds it
        EXPECT_EQ(d.Find(101)->limit, 20);
        d.Press(1);
    });
    // Nothing was typed, yet the width went from 12.34 to 12.3: pressing OK on an untouched dialog
    // rounds such a value to its shown text.
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.3); // OK stores what the edit shows
}

TEST_F(PageSetupFixture, TooSmallOrNotANumberKeepsTheSizesMarginsAreStoredAsTyped) {
    EXPECT_TRUE(Edit([](ScriptedDialog& d) {
        d.Type(101, "0.5");
        d.Type(102, "abc");
        d.Type(103, "abc");
        d.Type(104, "  -1.5");
        d.Press(1);
        EXPECT_TRUE(d.Ended());
    }));
    // Sizes and margins treat bad input differently. The width of 0.5 and the height "abc" leave
    // the defaults 16 and 24, but the left margin "abc" is stored as 0 in place of its default 2.
    EXPECT_EQ(layout.FrameWidth, 16);
    EXPECT_EQ(layout.FrameHeight, 24);
    EXPECT_EQ(layout.LeftMargin, 0);
    // Leading blanks are skipped, and a negative margin is valid.
    EXPECT_EQ(layout.TopMargin, -1.5);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    Edit([](ScriptedDialog& d) { EXPECT_EQ(d.Text(103), "0.0"); });
}

TEST_F(PageSetupFixture, AWidthOfMoreDecimalsIsKeptWholeAndShownWithOne) {
    Edit([](ScriptedDialog& d) {
        d.Type(101, "12.34");
        d.Type(102, "1");
        d.Press(1);
    });
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.34);
    // A height of exactly 1 is accepted, whereas the test above has 0.5 turned down.
    EXPECT_DOUBLE_EQ(layout.FrameHeight, 1.0);
    Edit([](ScriptedDialog& d) { EXPECT_EQ(d.Text(101), "12.3"); });
    // The second opening showed "12.3" and ended without OK, so the shortened text was not written
    // back over 12.34.
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.34); // cancelled: nothing re-read
}

TEST_F(PageSetupFixture, FontAndColoursChosenThenCancelChangeNothing) {
    LogicalFont bold;
    bold.Weight = 700;
    bold.FaceName.Set("DejaVu Serif");
    ui.QueueFont({true, bold, MakeColour(0, 0, 255)});
    ui.QueueColour({true, MakeColour(255, 0, 0), {}});
    const PageLayout before = layout;
    EXPECT_FALSE(Edit([](ScriptedDialog& d) {
        // Both choosers are confirmed here, but their choices wait in the dialog until OK; Cancel
        // drops them together.
        d.Press(105);
        d.Press(106);
        d.Press(2);
    }));
    EXPECT_EQ(layout, before);
    ASSERT_EQ(ui.FontRequests().size(), 1u);
    // The font chooser opens on the layout's present font, here the default one.
    EXPECT_EQ(ui.FontRequests()[0].font, LogicalFont{});
    EXPECT_TRUE(ui.FontRequests()[0].showEffects);
}

TEST_F(PageSetupFixture, ChosenFontAndColoursAreKeptOnOk) {
    LogicalFont italic;
    italic.Italic = 1;
    ui.QueueFont({true, italic, MakeColour(0, 128, 0)});
    ui.QueueColour({true, MakeColour(255, 0, 0), {}});
    // Queued colours are used in order: button 106 takes the red, button 107 this cancelled one.
    // Its colour differs from the layout's 9, 9, 9 so that storing it by mistake would show.
    ui.QueueColour({false, MakeColour(1, 2, 3), {}}); // the program line's: cancelled
    layout.PrintProgramLineColour = MakeColour(9, 9, 9);
    Edit([](ScriptedDialog& d) {
        d.Press(105);
        d.Press(106);
        d.Press(107);
        d.Press(1);
    });
    EXPECT_EQ(layout.ReportFont, italic);
    // The text colour comes from the font chooser's result and not from a colour chooser of its
    // own.
    EXPECT_EQ(layout.FontColour, MakeColour(0, 128, 0));
    EXPECT_EQ(layout.PrintDataLineColour, MakeColour(255, 0, 0));
    EXPECT_EQ(layout.PrintProgramLineColour, MakeColour(9, 9, 9));
    // Each chooser starts on its colour with sixteen white custom colours.
    ASSERT_EQ(ui.ColourRequests().size(), 2u);
    EXPECT_EQ(ui.ColourRequests()[0].initial, 0u);
    EXPECT_EQ(ui.ColourRequests()[1].initial, MakeColour(9, 9, 9));
    for (const ColourRequest& r : ui.ColourRequests())
        for (Colour c : r.customColours)
            EXPECT_EQ(c, MakeColour(255, 255, 255));
}

// The check box for the analysis's results on the report: it shows the
// choice, OK stores it (with the layout, which it leaves as it is), Cancel
// keeps it; without a choice to edit it is off and cannot be clicked.
TEST_F(PageSetupFixture, TheResultsCheckBoxShowsAndSetsTheChoiceOnOkOnly) {
    bool printResults = false;
    const PageLayout before = layout;
    ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        EXPECT_EQ(d.Find(108)->kind, ControlKind::CheckBox);
        EXPECT_FALSE(d.Find(108)->checked);
        EXPECT_TRUE(d.Find(108)->enabled);
        d.Click(108);
        d.Press(1);
    });
    // The choice is passed as a third argument and written back through it. The layout is compared
    // afterwards to show that ticking the box alone does not alter it.
    EXPECT_TRUE(EditPageLayout(ui, layout, printResults));
    EXPECT_TRUE(printResults);
    EXPECT_EQ(layout, before);

    ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        EXPECT_TRUE(d.Find(108)->checked);
        d.Click(108);
        // A new width is typed along with the click so that Cancel has to drop a change of the
        // layout and of the choice.
        d.Type(101, "18");
        d.Press(2);
    });
    EXPECT_FALSE(EditPageLayout(ui, layout, printResults));
    EXPECT_TRUE(printResults);
    EXPECT_EQ(layout, before);

    ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        d.Click(108);
        d.Press(1);
    });
    EXPECT_TRUE(EditPageLayout(ui, layout, printResults));
    EXPECT_FALSE(printResults);

    // Edit calls EditPageLayout without the third argument, which is the case with no choice to
    // edit.
    Edit([](ScriptedDialog& d) {
        EXPECT_FALSE(d.Find(108)->checked);
        EXPECT_FALSE(d.Find(108)->enabled);
        d.Press(1);
    });
}

using DialogFaults = PageSetupFixture;

// A frame or a margin of more than any page (2200 cm) is refused with a
// message and the dialog stays open on that edit; the layout is untouched.
TEST_F(DialogFaults, ASizeOrMarginBeyondAnyPageIsRefused) {
    const std::pair<int, const char*> cases[] = {{101, "A frame of up to 500.0 cm"},
                                                 {102, "A frame of up to 500.0 cm"},
                                                 {103, "A margin of up to 500.0 cm"},
                                                 {104, "A margin of up to 500.0 cm"}};
    for (const auto& [id, text] : cases) {
        // A new host and layout per case, so exactly one message box can be expected and no case
        // sees the values of another.
        ScriptedFramework fresh(ScriptedFramework::SourceResourceDirectory());
        PageLayout edited;
        bool stayedOpen = false;
        // The id is copied by name because a lambda cannot capture a structured binding implicitly
        // in C++17.
        fresh.OnDialog("PAGE_SETUP_PP", [&, id = id](ScriptedDialog& d) {
            // The left margin is tried with -2200, so the limit is tested on its negative side
            // too.
            d.Type(id, id == 103 ? "-2200" : "2200");
            d.Press(1);
            // Noted right after OK was pressed. The script then ends with the dialog still open,
            // which counts as a cancel, so EditPageLayout returns false.
            stayedOpen = !d.Ended();
        });
        EXPECT_FALSE(EditPageLayout(fresh, edited)) << id;
        EXPECT_TRUE(stayedOpen) << id;
        EXPECT_EQ(edited, PageLayout{}) << id;
        ASSERT_EQ(fresh.MessageBoxes().size(), 1u) << id;
        // rfind from position 0 gives 0 only if the message begins with the text, so the rest of
        // it is left open.
        EXPECT_EQ(fresh.MessageBoxes()[0].request.text.rfind(text, 0), 0u)
            << fresh.MessageBoxes()[0].request.text;
        EXPECT_EQ(fresh.MessageBoxes()[0].request.caption, "Page setup");
    }
    // The largest page is taken.
    EXPECT_TRUE(Edit([](ScriptedDialog& d) {
        // The limits belong to the allowed range: 500 for a size and -500 for a margin pass,
        // without a message.
        d.Type(102, "500");
        d.Type(104, "-500");
        d.Press(1);
    }));
    EXPECT_EQ(layout.FrameHeight, 500);
    EXPECT_EQ(layout.TopMargin, -500);
}

TEST(PageLayoutProblem, NamesALayoutThatNoPrinterHas) {
    EXPECT_EQ(PageLayoutProblem(PageLayout{}), "");
    PageLayout tall;
    tall.FrameHeight = 2200;
    // The whole message is compared, so the sizes must appear with one decimal; 16.0, 2.0 and 1.0
    // are the defaults that were not changed.
    EXPECT_EQ(PageLayoutProblem(tall),
              "The page layout fits no printer (frame 16.0 x 2200.0 cm, margins 2.0 and 1.0 cm; a "
              "frame takes up to 500.0 cm, a margin up to 500.0 cm either way): the report was "
              "not printed. Page setup corrects it.");
    // The last value is not a number. It compares false with everything, so a check that merely
    // asked "below the minimum or above the maximum" would let it through.
    for (double bad : {0.0, -3.0, 501.0, std::nan("")}) {
        PageLayout l;
        l.FrameWidth = bad;
        EXPECT_NE(PageLayoutProblem(l), "") << bad;
    }
    PageLayout margins;
    margins.LeftMargin = -600;
    EXPECT_NE(PageLayoutProblem(margins), "");
    // A margin may be negative down to -500 inclusive, while -600 is a problem.
    margins.LeftMargin = -500;
    EXPECT_EQ(PageLayoutProblem(margins), "");
}

} // namespace
} // namespace orvanex
