// The graph setup dialog on the scripted host, against its own resource:
// the mark-type radio buttons, the partition check, the colour buttons with
// their custom colours, and the preview on the dialog's surface.

#include "display/graph_setup.h"
#include "tests/support/recording_surface.h"
#include "tests/support/scripted_framework.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace orvanex {
namespace {

using ::testing::ElementsAre;

// A style unlike the defaults in every field.
GraphStyle SampleStyle() {
    GraphStyle s;
    s.MarkType = MarkDashed;
    s.AxisPartition = 7;
    s.DataLineColour = MakeColour(200, 10, 10);
    s.ProgramLineColour = MakeColour(10, 10, 200);
    s.MarkLineColour = MakeColour(90, 90, 90);
    s.BackgroundColour = MakeColour(250, 250, 220);
    for (int i = 0; i < 16; ++i)
        s.CustomColours[i] = MakeColour(i, 2 * i, 3 * i);
    return s;
}

struct Line {
    PixelPoint from, to;
    bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "(" << l.from.x << "," << l.from.y << ")-(" << l.to.x << "," << l.to.y << ")";
}

// What one preview drew, sorted by the pen it drew with.
struct Preview {
    std::vector<RecordedCall> calls;

    std::vector<Line> LinesIn(Colour colour) const {
        std::vector<Line> out;
        for (const RecordedCall& c : calls)
            if (c.op == SurfaceOp::LineTo && c.state.pen.colour == colour &&
                c.from != c.to) // the sine's first step goes nowhere
                out.push_back({c.from, c.to});
        return out;
    }
    std::vector<RecordedCall> Of(SurfaceOp op) const {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
};

class GraphSetupTest : public ::testing::Test {
protected:
    // Keeps what was drawn on each dialog surface once it is released.
    class KeptSurface : public RecordingSurface {
    public:
        explicit KeptSurface(std::vector<Preview>& out) : out_(out) {}
        ~KeptSurface() override { out_.push_back({Calls()}); }

    private:
        std::vector<Preview>& out_;
    };

    GraphSetupTest() {
        ui.SetSurfaceFactory([this](int, int) { return std::make_unique<KeptSurface>(previews); });
    }
    void TearDown() override { EXPECT_TRUE(ui.Faults().empty()) << ui.Faults().front(); }
    bool Run(ScriptedFramework::DialogScript script) {
        ui.OnDialog(GraphSetupResource, std::move(script));
        return EditGraphStyle(ui, style);
    }
    static std::vector<int> Checked(const ScriptedDialog& d) {
        std::vector<int> ids;
        for (int id = 103; id <= 106; ++id)
            if (d.IsChecked(id)) ids.push_back(id);
        return ids;
    }

    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    GraphStyle style = SampleStyle();
    std::vector<Preview> previews;
};

TEST_F(GraphSetupTest, OpensOnTheStyleAndDrawsTheFirstPreviewHalfASecondLater) {
    Run([&](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Graph setup");
        EXPECT_EQ(d.Text(101), "7");
        EXPECT_EQ(d.Find(101)->limit, 20);
        EXPECT_THAT(Checked(d), ElementsAre(105));
        EXPECT_EQ(d.SurfacesAcquired(), 0);
        d.AdvanceTime(499);
        EXPECT_EQ(d.SurfacesAcquired(), 0);
        d.AdvanceTime(1);
        EXPECT_EQ(d.SurfacesAcquired(), 1);
        EXPECT_FALSE(d.TimerRunning(GraphSetupDialog::PreviewTimer)); // one shot
        d.AdvanceTime(5000);
        EXPECT_EQ(d.SurfacesAcquired(), 1);
        d.Escape();
    });
    ASSERT_EQ(previews.size(), 1u);
    const Preview& p = previews[0];

    // The frame, black outline filled with the background colour.
    const auto frames = p.Of(SurfaceOp::Rectangle);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rect, (PixelRect{136, 38, 234, 150}));
    EXPECT_EQ(frames[0].state.brush, (Brush{style.BackgroundColour, false}));
    EXPECT_EQ(frames[0].state.pen, (Pen{PenStyle::Solid, 1, 0}));

    // Mark lines in the style's pen, their gaps in the background colour.
    EXPECT_THAT(p.LinesIn(style.MarkLineColour),
                ElementsAre(Line{{137, 61}, {233, 61}}, Line{{137, 83}, {233, 83}},
                            Line{{137, 105}, {233, 105}}, Line{{137, 127}, {233, 127}},
                            Line{{161, 39}, {161, 149}}, Line{{185, 39}, {185, 149}},
                            Line{{209, 39}, {209, 149}}));
    for (const RecordedCall& c : p.Of(SurfaceOp::LineTo)) {
        EXPECT_EQ(c.state.background, style.BackgroundColour);
        if (c.state.pen.colour == style.MarkLineColour) {
            EXPECT_EQ(c.state.pen, (Pen{PenStyle::Dashed, 1, style.MarkLineColour}));
        }
    }

    // The sine: 96 steps from (137, 105), 30 pixels up and down, rounded.
    const auto sine = p.LinesIn(style.DataLineColour);
    ASSERT_EQ(sine.size(), 96u);
    EXPECT_EQ(sine.front().from, (PixelPoint{137, 105}));
    EXPECT_EQ(sine[23].to, (PixelPoint{161, 75}));     // sin(1.6) * 30 = 29.99
    EXPECT_EQ(sine[70].to, (PixelPoint{208, 135}));    // sin(4.73) * 30 = -30.00
    EXPECT_EQ(sine.back().to, (PixelPoint{233, 102})); // sin(6.4) * 30 = 3.49
    for (std::size_t i = 1; i < sine.size(); ++i)
        EXPECT_EQ(sine[i].from, sine[i - 1].to);

    EXPECT_THAT(p.LinesIn(style.ProgramLineColour),
                ElementsAre(Line{{137, 56}, {185, 56}}, Line{{185, 56}, {185, 120}},
                            Line{{185, 120}, {233, 120}}));

    // All of it at once, and nothing outside the preview area.
    ASSERT_FALSE(p.calls.empty());
    EXPECT_EQ(p.calls.front().op, SurfaceOp::BeginBatch);
    EXPECT_EQ(p.calls.back().op, SurfaceOp::EndBatch);
    for (const RecordedCall& c : p.Of(SurfaceOp::LineTo)) {
        EXPECT_TRUE(GraphPreviewArea.Contains(c.from.x, c.from.y)) << Line{c.from, c.to};
        EXPECT_TRUE(GraphPreviewArea.Contains(c.to.x, c.to.y)) << Line{c.from, c.to};
    }
}

// Each radio button checks itself alone, sets its mark type and redraws the
// preview in it; "none" leaves frame, sine and step in place.
TEST_F(GraphSetupTest, MarkTypeRadioButtonsAreCheckedByTheDialog) {
    struct Case {
        int radio;
        std::int16_t markType;
        PenStyle pen;
    };
    for (const Case c : {Case{103, 5, PenStyle::Invisible}, Case{104, 2, PenStyle::Dotted},
                         Case{105, 1, PenStyle::Dashed}, Case{106, 0, PenStyle::Solid}}) {
        SCOPED_TRACE(c.radio);
        style = SampleStyle();
        style.MarkType = c.radio == 106 ? MarkDotted : MarkSolid;
        previews.clear();
        EXPECT_TRUE(Run([&](ScriptedDialog& d) {
            d.Click(c.radio);
            EXPECT_THAT(Checked(d), ElementsAre(c.radio));
            EXPECT_EQ(d.SurfacesAcquired(), 1);
            d.Press(1);
        }));
        EXPECT_EQ(style.MarkType, c.markType);
        ASSERT_EQ(previews.size(), 1u);
        const Preview& p = previews[0];
        const auto marks = p.LinesIn(style.MarkLineColour);
        ASSERT_EQ(marks.size(), 7u);
        EXPECT_EQ(p.Of(SurfaceOp::LineTo)[0].state.pen.style, c.pen);
        EXPECT_EQ(p.Of(SurfaceOp::Rectangle).size(), 1u);
        EXPECT_EQ(p.LinesIn(style.DataLineColour).size(), 96u);
        EXPECT_EQ(p.LinesIn(style.ProgramLineColour).size(), 3u);
    }
}

// A mark type without a button (from a style made elsewhere) checks none and
// is kept unless the user picks one.
TEST_F(GraphSetupTest, UnknownMarkTypeOpensWithNoRadioButtonChecked) {
    for (const std::int16_t unknown : {std::int16_t(3), std::int16_t(-1), std::int16_t(300)}) {
        SCOPED_TRACE(unknown);
        style.MarkType = unknown;
        EXPECT_TRUE(Run([&](ScriptedDialog& d) {
            EXPECT_THAT(Checked(d), ElementsAre());
            d.AdvanceTime(500); // the preview checks nothing either
            EXPECT_THAT(Checked(d), ElementsAre());
            d.Type(101, "12");
            d.Press(1);
        }));
        EXPECT_EQ(style.MarkType, unknown);
        EXPECT_EQ(style.AxisPartition, 12);
    }
}

TEST_F(GraphSetupTest, PartitionFrom2To255IsAcceptedAndAnythingElseKeepsTheDialogOpen) {
    struct Case {
        const char* text;
        int accepted; // 0: "Invalid value of parts"
    };
    const Case cases[] = {
        {"2", 2},
        {"255", 255},
        {"  12", 12},
        {"$ff", 255},
        {"+9", 9},
        {"1", 0},
        {"256", 0},
        {"0", 0},
        {"-5", 0},
        {"12x", 0},
        {"", 0},
        {"12 ", 0},
        {"1.5", 0},
        {"65538", 0}, // would wrap to 2 in the
                      // 16-bit field
        {"4294967298", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        style = SampleStyle();
        const std::size_t boxes = ui.MessageBoxes().size();
        bool openAfterOk = false;
        const bool ok = Run([&](ScriptedDialog& d) {
            d.Click(106); // a change that a refused OK must not hand back
            d.Type(101, c.text);
            d.Press(1);
            openAfterOk = !d.Ended();
            if (openAfterOk) d.Press(2);
        });
        if (c.accepted) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(openAfterOk);
            EXPECT_EQ(style.AxisPartition, c.accepted);
            EXPECT_EQ(style.MarkType, MarkSolid);
            EXPECT_EQ(ui.MessageBoxes().size(), boxes);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(openAfterOk);
            EXPECT_EQ(style, SampleStyle());
            ASSERT_EQ(ui.MessageBoxes().size(), boxes + 1);
            const auto& box = ui.MessageBoxes().back();
            EXPECT_EQ(box.owner, GraphSetupResource);
            EXPECT_EQ(box.request.text, "Invalid value of parts");
            EXPECT_EQ(box.request.caption, "Graph setup");
            EXPECT_EQ(box.request.icon, MessageIcon::Exclamation);
            EXPECT_EQ(box.request.buttons, MessageButtons::Ok);
        }
    }
}

TEST_F(GraphSetupTest, RefusedPartitionCanBeCorrected) {
    EXPECT_TRUE(Run([&](ScriptedDialog& d) {
        d.Type(101, "256");
        d.Press(1);
        ASSERT_FALSE(d.Ended());
        d.Type(101, "255");
        d.Press(1);
    }));
    EXPECT_EQ(style.AxisPartition, 255);
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

// Each button opens the chooser on its colour and the dialog's custom
// colours; a chosen colour goes into the copy and the preview.
TEST_F(GraphSetupTest, ColourButtonsEditTheirColourInThePreviewAndOnOk) {
    struct Case {
        int button;
        Colour GraphStyle::*field;
    };
    const Colour chosen = MakeColour(1, 222, 3);
    for (const Case c :
         {Case{107, &GraphStyle::DataLineColour}, Case{108, &GraphStyle::ProgramLineColour},
          Case{109, &GraphStyle::MarkLineColour}, Case{110, &GraphStyle::BackgroundColour}}) {
        SCOPED_TRACE(c.button);
        style = SampleStyle();
        previews.clear();
        const std::size_t requests = ui.ColourRequests().size();
        std::array<Colour, 16> custom = style.CustomColours;
        custom[5] = MakeColour(9, 9, 9);
        ui.QueueColour(ColourResult{true, chosen, custom});
        EXPECT_TRUE(Run([&](ScriptedDialog& d) {
            d.Click(c.button);
            d.Press(1);
        }));
        ASSERT_EQ(ui.ColourRequests().size(), requests + 1);
        EXPECT_EQ(ui.ColourRequests().back().initial, SampleStyle().*c.field);
        EXPECT_EQ(ui.ColourRequests().back().customColours, SampleStyle().CustomColours);

        GraphStyle expected = SampleStyle();
        expected.*c.field = chosen;
        expected.CustomColours = custom;
        EXPECT_EQ(style, expected);

        ASSERT_EQ(previews.size(), 1u);
        const Preview& p = previews[0];
        if (c.button == 110) {
            EXPECT_EQ(p.Of(SurfaceOp::Rectangle)[0].state.brush.colour, chosen);
        } else {
            const std::size_t lines[] = {96, 3, 7};
            EXPECT_EQ(p.LinesIn(chosen).size(), lines[c.button - 107]);
        }
    }
}

// A cancelled chooser keeps the colour but redraws; the custom colours it
// left are the dialog's, and like everything else they are kept only on OK.
TEST_F(GraphSetupTest, CustomColoursAreKeptOnlyWhenTheDialogEndsWithOk) {
    std::array<Colour, 16> custom = style.CustomColours;
    custom[0] = MakeColour(7, 7, 7);
    for (const int end : {DialogCancel, DialogOk}) {
        SCOPED_TRACE(end);
        style = SampleStyle();
        previews.clear();
        ui.QueueColour(ColourResult{false, MakeColour(1, 1, 1), custom});
        ui.QueueColour(ColourResult{true, MakeColour(2, 2, 2), custom});
        Run([&](ScriptedDialog& d) {
            d.Click(107); // cancelled
            EXPECT_EQ(d.SurfacesAcquired(), 1);
            d.Click(110);
            d.Press(end);
        });
        // The second chooser started from what the first one left.
        EXPECT_EQ(ui.ColourRequests().back().customColours, custom);
        ASSERT_EQ(previews.size(), 2u);
        EXPECT_EQ(previews[0].LinesIn(SampleStyle().DataLineColour).size(), 96u);
        GraphStyle expected = SampleStyle();
        if (end == DialogOk) {
            expected.BackgroundColour = MakeColour(2, 2, 2);
            expected.CustomColours = custom;
        }
        EXPECT_EQ(style, expected);
    }
}

TEST_F(GraphSetupTest, WithoutASurfaceThereIsNoPreviewAndNothingElseChanges) {
    ui.SetSurfaceFactory(nullptr);
    EXPECT_TRUE(Run([&](ScriptedDialog& d) {
        d.AdvanceTime(500);
        d.Click(103);
        d.Press(1);
    }));
    EXPECT_EQ(style.MarkType, MarkNone);
}

} // namespace
} // namespace orvanex
