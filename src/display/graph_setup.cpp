#include "display/graph_setup.h"

#include "display/graph_view.h"
#include "model/units.h"

#include <cmath>
#include <string>

namespace orvanex {

namespace {

constexpr int EditPartition = 101;
constexpr int RadioNone = 103;
constexpr int RadioDots = 104;
constexpr int RadioDash = 105;
constexpr int RadioSolid = 106;
constexpr int ButtonDataLine = 107;
constexpr int ButtonProgramLine = 108;
constexpr int ButtonMarkLine = 109;
constexpr int ButtonBackground = 110;

constexpr int PartitionChars = 20;
constexpr long FewestParts = 2;
constexpr long MostParts = 255;

struct MarkRadio {
    int id;
    std::int16_t markType;
};
constexpr MarkRadio MarkRadios[] = {
    {RadioNone, MarkNone},
    {RadioDots, MarkDotted},
    {RadioDash, MarkDashed},
    {RadioSolid, MarkSolid},
};

} // namespace

// The picture below is drawn for a frame of this size.
static_assert(GraphPreviewArea.right - GraphPreviewArea.left == 98 &&
              GraphPreviewArea.bottom - GraphPreviewArea.top == 112);

void DrawGraphPreview(Surface& s, const GraphStyle& style) {
    // The graph's own tools, so that the preview's pens are the graph's.
    GraphViewState view;
    CreateGraphTools(view, style);
    const GraphTools& tools = view.Tools;
    const int x = GraphPreviewArea.left, y = GraphPreviewArea.top;
    const int right = GraphPreviewArea.right, bottom = GraphPreviewArea.bottom;

    SurfaceBatch batch(s);
    s.ClearClip();
    s.SetDrawMode(DrawMode::Copy);
    s.SetBackgroundMode(BackgroundMode::Opaque);
    s.SetBackgroundColour(style.BackgroundColour); // the gaps of a styled mark pen

    s.SelectBrush(tools.BackgroundBrush);
    s.SelectPen(tools.BlackPen);
    s.Rectangle({x, y, right, bottom});

    // Five rows of 22 and four columns of 24 pixels inside the outline.
    s.SelectPen(tools.MarkPen);
    for (int k = 1; k <= 4; ++k) {
        s.MoveTo(x + 1, y + 1 + 22 * k);
        s.LineTo(right - 1, y + 1 + 22 * k);
    }
    for (int k = 1; k <= 3; ++k) {
        s.MoveTo(x + 1 + 24 * k, y + 1);
        s.LineTo(x + 1 + 24 * k, bottom - 1);
    }

    // A sine of 30 pixels around the third row line.
    s.SelectPen(tools.DataPen);
    const int baseline = y + 67;
    s.MoveTo(x + 1, baseline);
    for (int i = 0; i <= 96; ++i)
        s.LineTo(x + 1 + i, baseline - int(RoundWide(std::sin(i / 15.0) * 30)));

    s.SelectPen(tools.ProgramPen);
    s.MoveTo(x + 1, y + 18);
    s.LineTo(x + 49, y + 18);
    s.LineTo(x + 49, y + 82);
    s.LineTo(right - 1, y + 82);
}

GraphSetupDialog::GraphSetupDialog(GraphStyle& style) : style_(style), copy_(style) {}

void GraphSetupDialog::SetUp(DialogControls& c) {
    c.SetTextLimit(EditPartition, PartitionChars);
    c.SetText(EditPartition, std::to_string(copy_.AxisPartition));
    CheckMarkType(c);
    // The first preview once the dialog is on the screen.
    c.SetTimer(PreviewTimer, PreviewDelayMs);
}

// The radio button of the copy's mark type, and only that one; a type
// without a button (a style from elsewhere) checks none.
void GraphSetupDialog::CheckMarkType(DialogControls& c) {
    for (const MarkRadio& r : MarkRadios)
        c.SetChecked(r.id, r.markType == copy_.MarkType);
}

void GraphSetupDialog::OnCommand(DialogControls& c, int id, Notification n) {
    if (n == Notification::Clicked) {
        for (const MarkRadio& r : MarkRadios) {
            if (r.id != id) continue;
            copy_.MarkType = r.markType;
            CheckMarkType(c);
            DrawPreview(c);
            return;
        }
        switch (id) {
        case ButtonDataLine:
            return ChooseColour(c, copy_.DataLineColour);
        case ButtonProgramLine:
            return ChooseColour(c, copy_.ProgramLineColour);
        case ButtonMarkLine:
            return ChooseColour(c, copy_.MarkLineColour);
        case ButtonBackground:
            return ChooseColour(c, copy_.BackgroundColour);
        default:
            break;
        }
    }
    Dialog::OnCommand(c, id, n);
}

void GraphSetupDialog::ChooseColour(DialogControls& c, Colour& colour) {
    const ColourResult r = c.ChooseColour(ColourRequest{colour, copy_.CustomColours});
    // The chooser's custom colours belong to the copy whether or not a colour
    // was chosen; they are kept only if the dialog ends with OK.
    copy_.CustomColours = r.customColours;
    if (r.confirmed) colour = r.colour;
    DrawPreview(c);
}

void GraphSetupDialog::DrawPreview(DialogControls& c) {
    if (auto surface = c.AcquireSurface()) DrawGraphPreview(*surface, copy_);
}

void GraphSetupDialog::OnTimer(DialogControls& c, int timerId) {
    if (timerId != PreviewTimer) return;
    c.KillTimer(PreviewTimer);
    DrawPreview(c);
}

bool GraphSetupDialog::Ok(DialogControls& c) {
    long parts = 0;
    if (!ParseWholeNumber(c.Text(EditPartition).substr(0, PartitionChars), parts)) parts = 0;
    // Checked before it is stored: 65538 would otherwise pass as 2.
    if (parts < FewestParts || parts > MostParts) {
        c.ShowMessageBox(MessageBoxRequest{InvalidPartsMessage, GraphSetupCaption,
                                           MessageButtons::Ok, MessageIcon::Exclamation});
        return false;
    }
    copy_.AxisPartition = static_cast<std::int16_t>(parts);
    style_ = copy_;
    return true;
}

bool EditGraphStyle(DialogHost& host, GraphStyle& style) {
    GraphSetupDialog dialog(style);
    return host.RunModal(GraphSetupResource, dialog) == DialogOk;
}

} // namespace orvanex
