// The measurement description dialog through the main window on the
// scripted host: the multi-line edit, the 1000-character field, the code
// page, and the Descr button and menu command storing and repainting after
// Cancel too.

#include "app/description_dialog.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

using testing::WindowFixture;

class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override { f.Start(); }
    void TearDown() override { EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front(); }
    const std::string& Stored() { return f.Doc().Current.Description.str(); }
    void Edit(std::function<void(ScriptedDialog&)> script) {
        f.ui.OnDialog(DescriptionResource, std::move(script));
        f.ui.Command(203, CommandSource::Button);
    }
    WindowFixture f;
};

TEST_F(DescriptionTest, OpensWithTheStoredTextAndOkStoresWhatWasTyped) {
    Edit([](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Measurement description");
        EXPECT_EQ(d.Text(101), "Date & time: \nName: \nOperator: \n");
        EXPECT_EQ(d.Find(101)->kind, ControlKind::MultiLineEdit);
        EXPECT_EQ(d.Find(1)->text, "&OK");
        EXPECT_FALSE(d.Find(1)->isDefault);
        EXPECT_EQ(d.Find(2)->text, "&Cancel");
        d.Type(101, "Date & time: \nName: Cell 4\nOperator: A. B.\n");
        d.Press(1);
    });
    EXPECT_EQ(Stored(), "Date & time: \r\nName: Cell 4\r\nOperator: A. B.\r\n");
    // An empty text is a description too.
    Edit([](ScriptedDialog& d) {
        d.Type(101, "");
        d.Press(1);
    });
    EXPECT_EQ(Stored(), "");
}

TEST_F(DescriptionTest, EnterIsANewLineAndNeverOk) {
    Edit([](ScriptedDialog& d) {
        d.Enter(); // no default button: nothing happens
        EXPECT_FALSE(d.Ended());
        d.SetFocus(101);
        d.Type(101, "first");
        d.Enter();
        d.Enter();
        EXPECT_FALSE(d.Ended());
        d.Type(101, d.Text(101) + "third");
        d.Press(1);
    });
    EXPECT_EQ(Stored(), "first\r\n\r\nthird");
}

TEST_F(DescriptionTest, StoresAtMostAThousandCharacters) {
    const std::string typed(1200, 'x');
    Edit([&](ScriptedDialog& d) {
        d.Type(101, typed);
        d.Press(1);
    });
    EXPECT_EQ(Stored(), std::string(1000, 'x'));
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
}

TEST_F(DescriptionTest, LineBreaksBeyondTheFieldAreCutOnlyAfterTheUserAgreed) {
    // 1000 characters in the edit, which the record holds as 1001.
    const std::string typed = std::string(999, 'x') + "\n";

    f.ui.QueueAnswer(MessageAnswer::Cancel);
    Edit([&](ScriptedDialog& d) {
        d.Type(101, typed);
        d.Press(1);
        EXPECT_FALSE(d.Ended()); // Cancel in the box: back to the text, nothing lost
        EXPECT_EQ(d.Text(101), typed);
        d.Press(1); // OK in the box: cut
        EXPECT_TRUE(d.Ended());
    });
    ASSERT_EQ(f.ui.MessageBoxes().size(), 2u);
    const auto& box = f.ui.MessageBoxes()[0];
    EXPECT_EQ(box.owner, DescriptionResource);
    EXPECT_EQ(box.request.caption, "Measurement description");
    EXPECT_EQ(box.request.buttons, MessageButtons::OkCancel);
    EXPECT_EQ(
        box.request.text,
        "The description has 1001 characters with its line breaks; only the first 1000 are kept.");
    // The cut falls inside the CR LF: the lone CR is not kept either.
    EXPECT_EQ(Stored(), std::string(999, 'x'));
}

TEST_F(DescriptionTest, TextsAreStoredInTheRecordsCodePage) {
    Edit([](ScriptedDialog& d) {
        d.Type(101, "Na\xC3\xAFve \xE2\x82\xAC"
                    "5");
        d.Press(1);
    });
    EXPECT_EQ(Stored(), "Na\xEFve \x80"
                        "5");

    // A character the code page lacks is refused with a message; the text stays.
    const std::string snowman = "Cell \xE2\x98\x83";
    Edit([&](ScriptedDialog& d) {
        EXPECT_EQ(d.Text(101), "Na\xC3\xAFve \xE2\x82\xAC"
                               "5");
        d.Type(101, snowman);
        d.Press(1);
        EXPECT_FALSE(d.Ended());
        EXPECT_EQ(d.Text(101), snowman);
        d.Press(2);
    });
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(f.ui.MessageBoxes()[0].owner, DescriptionResource);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("\xE2\x98\x83"), std::string::npos);
    EXPECT_EQ(Stored(), "Na\xEFve \x80"
                        "5");
}

TEST_F(DescriptionTest, CancelKeepsTheTextButStillStoresAndRepaints) {
    for (auto source : {CommandSource::Button, CommandSource::Menu, CommandSource::Accelerator}) {
        SCOPED_TRACE(int(source));
        f.Doc().Methods.Methods[0].Description.Set("stale");
        f.ui.SetStatusText(902, "1.00 s"); // a read-out the redraw empties
        const int surfaces = f.ui.WindowSurfacesAcquired();
        f.ui.OnDialog(DescriptionResource, [](ScriptedDialog& d) {
            d.Type(101, "edited");
            d.Escape();
        });
        if (source == CommandSource::Accelerator)
            f.ui.PressKey("M");
        else
            f.ui.Command(203, source);
        EXPECT_EQ(Stored(), "Date & time: \r\nName: \r\nOperator: \r\n");
        EXPECT_EQ(f.Doc().Methods.Methods[0].Description.str(), Stored());
        EXPECT_EQ(f.ui.WindowSurfacesAcquired(), surfaces + 1);
        EXPECT_EQ(f.ui.StatusText(902), "");
    }
    EXPECT_EQ(f.ui.DialogsRun().size(), 3u);
}

TEST_F(DescriptionTest, UntouchedTextKeepsItsBytes) {
    // A lone CR (from a file made elsewhere) shows as a line break in the
    // edit; OK without typing must not turn it into CR LF.
    f.Doc().Current.Description.Set("a\rb\r\nc\x81");
    Edit([](ScriptedDialog& d) { d.Press(1); });
    EXPECT_EQ(Stored(), "a\rb\r\nc\x81");
}

} // namespace
} // namespace orvanex
