// Page setup on the scripted host: the edits with one decimal, the silent
// rules of OK, the font and colour choosers, and Cancel.

#include "platform/scripted_framework.h"
#include "printing/page_setup.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

// Drives the page setup dialog with scripted presses and typed text, then checks what reaches the
// layout. Edit registers a script for the dialog and runs EditPageLayout on the fixture's own
// layout, so a second edit in a test starts from what the first one stored. Answers for the font
// and colour choosers are queued beforehand, because the choosers open while the script is
// running. TearDown then requires that the scripted host noted no faults.
struct PageSetupFixture : ::testing::Test {
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    PageLayout layout;
    // The script has to be registered before EditPageLayout opens the dialog, which runs it. The
    // result is true after OK and false after Cancel.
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
        EXPECT_EQ(d.Text(104), "-0.2"); // -0.25 to one decimal, as printf rounds it
        EXPECT_EQ(d.Find(101)->limit, 20);
        d.Press(1);
    });
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.3); // OK stores what the edit shows
}

// Sizes and margins treat bad input differently: 0.5 and "abc" leave the sizes at 16 and 24, while
// "abc" as a margin becomes 0 and -1.5 is taken despite its leading blanks. OK still returns true
// and shows no message.
TEST_F(PageSetupFixture, TooSmallOrNotANumberKeepsTheSizesMarginsAreStoredAsTyped) {
    EXPECT_TRUE(Edit([](ScriptedDialog& d) {
        d.Type(101, "0.5");
        d.Type(102, "abc");
        d.Type(103, "abc");
        d.Type(104, "  -1.5");
        d.Press(1);
        EXPECT_TRUE(d.Ended());
    }));
    EXPECT_EQ(layout.FrameWidth, 16);
    EXPECT_EQ(layout.FrameHeight, 24);
    EXPECT_EQ(layout.LeftMargin, 0);
    EXPECT_EQ(layout.TopMargin, -1.5);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    Edit([](ScriptedDialog& d) { EXPECT_EQ(d.Text(103), "0.0"); });
}

TEST_F(PageSetupFixture, AWidthOfMoreDecimalsIsKeptWholeAndShownWithOne) {
    Edit([](ScriptedDialog& d) {
        d.Type(101, "12.34");
        // A height of exactly 1 is accepted, whereas the 0.5 typed as a width above was refused.
        d.Type(102, "1");
        d.Press(1);
    });
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.34);
    EXPECT_DOUBLE_EQ(layout.FrameHeight, 1.0);
    Edit([](ScriptedDialog& d) { EXPECT_EQ(d.Text(101), "12.3"); });
    EXPECT_DOUBLE_EQ(layout.FrameWidth, 12.34); // cancelled: nothing re-read
}

TEST_F(PageSetupFixture, FontAndColoursChosenThenCancelChangeNothing) {
    LogicalFont bold;
    bold.Weight = 700;
    bold.FaceName.Set("DejaVu Serif");
    ui.QueueFont({true, bold, MakeColour(0, 0, 255)});
    ui.QueueColour({true, MakeColour(255, 0, 0), {}});
    // Comparing the whole layout catches any choice that reaches it before OK, not just the font
    // and the colour picked here.
    const PageLayout before = layout;
    EXPECT_FALSE(Edit([](ScriptedDialog& d) {
        d.Press(105);
        d.Press(106);
        d.Press(2);
    }));
    EXPECT_EQ(layout, before);
    ASSERT_EQ(ui.FontRequests().size(), 1u);
    EXPECT_EQ(ui.FontRequests()[0].font, LogicalFont{});
    EXPECT_TRUE(ui.FontRequests()[0].showEffects);
}

TEST_F(PageSetupFixture, ChosenFontAndColoursAreKeptOnOk) {
    LogicalFont italic;
    italic.Italic = 1;
    ui.QueueFont({true, italic, MakeColour(0, 128, 0)});
    ui.QueueColour({true, MakeColour(255, 0, 0), {}});
    // Answers are used in the order the choosers open, so red goes to button 106 and this one to
    // 107. Its colour differs from 9, 9, 9, so taking it in spite of the false would show.
    ui.QueueColour({false, MakeColour(1, 2, 3), {}}); // the program line's: cancelled
    layout.PrintProgramLineColour = MakeColour(9, 9, 9);
    Edit([](ScriptedDialog& d) {
        d.Press(105);
        d.Press(106);
        d.Press(107);
        d.Press(1);
    });
    EXPECT_EQ(layout.ReportFont, italic);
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

} // namespace
} // namespace orvanex
