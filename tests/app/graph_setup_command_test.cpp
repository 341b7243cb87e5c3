// Command 602 through the main window on the scripted host: the dialog on
// the document's graph style, new drawing tools and a repaint whatever the
// dialog ended with, and the style kept in the configuration file only by
// Config write.

#include "display/graph_setup.h"
#include "files/config_file.h"
#include "tests/app/window_fixture.h"
#include "tests/support/recording_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanex {
namespace {

using testing::WindowFixture;

struct Drawing {
    bool window; // else the dialog's surface
    std::vector<RecordedCall> calls;

    // The fill of the plot frame (the window) or of the preview (the dialog).
    Colour FrameFill() const {
        Colour fill = 0xFFFFFFFF;
        for (const RecordedCall& c : calls)
            if (c.op == SurfaceOp::Rectangle) fill = c.state.brush.colour;
        return fill;
    }
    bool DrewWith(const Pen& pen) const {
        for (const RecordedCall& c : calls)
            if (c.op == SurfaceOp::LineTo && c.state.pen == pen) return true;
        return false;
    }
};

class GraphSetupCommandTest : public ::testing::Test {
protected:
    class KeptSurface : public RecordingSurface {
    public:
        KeptSurface(std::vector<Drawing>& out, bool window) : out_(out), window_(window) {}
        ~KeptSurface() override { out_.push_back({window_, Calls()}); }

    private:
        std::vector<Drawing>& out_;
        bool window_;
    };

    void SetUp() override {
        f.Start();
        // Dialog surfaces are asked for without a size.
        f.ui.SetSurfaceFactory([this](int w, int h) {
            return std::make_unique<KeptSurface>(drawings, w > 0 || h > 0);
        });
        before = f.Doc().Config.Graph;
    }
    void TearDown() override { EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front(); }

    WindowFixture f;
    std::vector<Drawing> drawings;
    GraphStyle before;
};

TEST_F(GraphSetupCommandTest, CancelAfterAColourChangeRepaintsWithTheOldStyle) {
    const Colour red = MakeColour(255, 0, 0);
    f.ui.QueueColour(ColourResult{true, red, before.CustomColours});
    f.ui.OnDialog(GraphSetupResource, [&](ScriptedDialog& d) {
        d.Click(110);
        d.Escape();
    });
    f.ui.Command(602);

    EXPECT_EQ(f.Doc().Config.Graph, before);
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_FALSE(drawings[0].window);
    EXPECT_EQ(drawings[0].FrameFill(), red); // the preview showed the change
    // Then, with the dialog closed, the window in its old colours.
    EXPECT_TRUE(drawings[1].window);
    EXPECT_EQ(drawings[1].FrameFill(), before.BackgroundColour);
    EXPECT_EQ(f.window->Graph().State().Tools.BackgroundBrush.colour, before.BackgroundColour);
}

TEST_F(GraphSetupCommandTest, OkRestylesTheGraphAndConfigWriteKeepsIt) {
    const Colour green = MakeColour(0, 160, 0);
    std::array<Colour, 16> custom = before.CustomColours;
    custom[15] = green;
    f.ui.QueueColour(ColourResult{true, green, custom});
    f.ui.OnDialog(GraphSetupResource, [&](ScriptedDialog& d) {
        d.Click(106);
        d.Click(109);
        d.Type(101, "4");
        d.Press(1);
    });
    f.ui.Command(602);

    GraphStyle expected = before;
    expected.MarkType = MarkSolid;
    expected.MarkLineColour = green;
    expected.AxisPartition = 4;
    expected.CustomColours = custom;
    EXPECT_EQ(f.Doc().Config.Graph, expected);

    ASSERT_FALSE(drawings.empty());
    const Drawing& repaint = drawings.back();
    ASSERT_TRUE(repaint.window);
    EXPECT_TRUE(repaint.DrewWith(Pen{PenStyle::Solid, 1, green}));
    EXPECT_FALSE(repaint.DrewWith(Pen{PenStyle::Dotted, 1, before.MarkLineColour}));

    // Kept in memory only until Config write puts it into the file.
    const std::string ini = f.dir + "/orvanex.ini";
    Document next;
    ReadConfiguration(next, ini);
    EXPECT_EQ(next.Config.Graph, before);
    f.ui.Command(107);
    EXPECT_TRUE(ReadConfiguration(next, ini).ok());
    EXPECT_EQ(next.Config.Graph, expected);
}

} // namespace
} // namespace orvanex
