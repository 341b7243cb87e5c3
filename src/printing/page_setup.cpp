/*
 * Turns page lengths into text, judges whether a layout can be printed, and runs the modal dialog
 * that edits one. EditPageLayout builds a PageSetupDialog on the caller's layout. SetUp fills the
 * controls from a fresh copy, OnCommand puts confirmed font and colour choices into that copy, and
 * Ok adds the lengths from the edits. The copy reaches the caller's layout at the end of Ok, after
 * the range checks have passed.
 */
#include "printing/page_setup.h"

#include "model/units.h"

#include <charconv>
#include <cmath>

namespace orvanex {

namespace {

constexpr int EditWidth = 101, EditHeight = 102, EditLeft = 103, EditTop = 104;
constexpr int ButtonFont = 105, ButtonDataColour = 106, ButtonProgramColour = 107;
constexpr int CheckResults = 108;
constexpr int EditLimit = 20;
constexpr double SmallestFrame = 1.0; // cm

// The number in an edit; 0 for any text that is not one.
double EditValue(const DialogControls& c, int id) {
    double value = 0;
    // The cut matches the limit SetUp gives the edits. On failure the value is set back to 0,
    // whatever the parser left in it.
    if (!ParseNumber(c.Text(id).substr(0, EditLimit), value)) value = 0;
    return value;
}

// Colour choosers start with white custom colours, which are not kept.
ColourRequest ColourChoice(Colour initial) {
    ColourRequest request;
    request.initial = initial;
    request.customColours.fill(MakeColour(255, 255, 255));
    return request;
}

} // namespace

// to_chars ignores the locale, so the decimal separator is a point on each system. It writes no
// terminating zero; the string is built from the end pointer instead.
std::string FormatCentimetres(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // A value with more digits than the buffer holds, such as 1e100, ends here.
    if (result.ec != std::errc()) return "0.0";
    return std::string(buffer, result.ptr);
}

std::string PageLayoutProblem(const PageLayout& layout) {
    // Looser than the dialog, which takes no size below 1 cm: a layout with a 0.5 cm frame still
    // passes here. Exactly 500 fits, 0 does not.
    const auto sizeFits = [](double cm) {
        return std::isfinite(cm) && cm > 0 && cm <= LargestFrameCentimetres;
    };
    // A margin may be negative: -500 passes, -500.1 does not.
    const auto marginFits = [](double cm) {
        return std::isfinite(cm) && std::abs(cm) <= LargestMarginCentimetres;
    };
    if (sizeFits(layout.FrameWidth) && sizeFits(layout.FrameHeight) &&
        marginFits(layout.LeftMargin) && marginFits(layout.TopMargin))
        return {};
    return "The page layout fits no printer (frame " + FormatCentimetres(layout.FrameWidth) +
           " x " + FormatCentimetres(layout.FrameHeight) + " cm, margins " +
           FormatCentimetres(layout.LeftMargin) + " and " + FormatCentimetres(layout.TopMargin) +
           " cm; a frame takes up to " + FormatCentimetres(LargestFrameCentimetres) +
           " cm, a margin up to " + FormatCentimetres(LargestMarginCentimetres) +
           " cm either way): the report was not printed. Page setup corrects it.";
}

void PageSetupDialog::SetUp(DialogControls& c) {
    // Copied again at set-up, so the controls show the caller's layout as it is now, not as it was
    // at construction.
    copy_ = transfer_;
    const std::pair<int, double> edits[] = {{EditWidth, copy_.FrameWidth},
                                            {EditHeight, copy_.FrameHeight},
                                            {EditLeft, copy_.LeftMargin},
                                            {EditTop, copy_.TopMargin}};
    for (const auto& [id, value] : edits) {
        c.SetTextLimit(id, EditLimit);
        c.SetText(id, FormatCentimetres(value));
    }
    // The null test comes first because the overload without the check box passes no pointer.
    c.SetChecked(CheckResults, printResults_ && *printResults_);
    c.SetEnabled(CheckResults, printResults_ != nullptr);
}

void PageSetupDialog::OnCommand(DialogControls& c, int id, Notification n) {
    if (n == Notification::Clicked && id == ButtonFont) {
        const FontResult r = c.ChooseFont({copy_.ReportFont, copy_.FontColour, true});
        if (r.confirmed) {
            copy_.ReportFont = r.font;
            copy_.FontColour = r.colour;
        }
        return;
    }
    if (n == Notification::Clicked && (id == ButtonDataColour || id == ButtonProgramColour)) {
        // A reference into the copy, so one path serves both buttons and a confirmed colour lands
        // in the right field.
        Colour& target =
            id == ButtonDataColour ? copy_.PrintDataLineColour : copy_.PrintProgramLineColour;
        const ColourResult r = c.ChooseColour(ColourChoice(target));
        if (r.confirmed) target = r.colour;
        return;
    }
    // A click on the check box also passes through here; its state is read in Ok.
    Dialog::OnCommand(c, id, n);
}

bool PageSetupDialog::Ok(DialogControls& c) {
    const double width = EditValue(c, EditWidth);
    const double height = EditValue(c, EditHeight);
    const double left = EditValue(c, EditLeft);
    const double top = EditValue(c, EditTop);
    // A page no printer has would only be refused when printing.
    const std::pair<int, bool> beyond[] = {{EditWidth, width > LargestFrameCentimetres},
                                           {EditHeight, height > LargestFrameCentimetres},
                                           {EditLeft, std::abs(left) > LargestMarginCentimetres},
                                           {EditTop, std::abs(top) > LargestMarginCentimetres}};
    // The first edit out of range is reported and nothing has been stored yet: with width 600 and
    // left margin -700 only the width gets a message and the focus.
    for (const auto& [id, refused] : beyond) {
        if (!refused) continue;
        const bool size = id == EditWidth || id == EditHeight;
        c.ShowMessageBox({size
                              ? "A frame of up to " + FormatCentimetres(LargestFrameCentimetres) +
                                    " cm fits a printer's page."
                              : "A margin of up to " + FormatCentimetres(LargestMarginCentimetres) +
                                    " cm either way fits a printer's page.",
                          "Page setup", MessageButtons::Ok, MessageIcon::Exclamation});
        c.SetFocus(id);
        return false;
    }
    // An edit reading 0.5, -3 or "abc" (taken as 0) fails this test and leaves the old width; 1.0
    // is accepted.
    if (width >= SmallestFrame) copy_.FrameWidth = width;
    if (height >= SmallestFrame) copy_.FrameHeight = height;
    copy_.LeftMargin = left;
    copy_.TopMargin = top;
    // Also carries over the font and colours chosen in OnCommand.
    transfer_ = copy_;
    if (printResults_) *printResults_ = c.IsChecked(CheckResults);
    return true;
}

// The dialog keeps a reference to `layout` and lives on this stack frame, which is enough because
// RunModal returns only after the dialog has ended.
bool EditPageLayout(DialogHost& host, PageLayout& layout) {
    PageSetupDialog dialog(layout);
    return host.RunModal("PAGE_SETUP_PP", dialog) == DialogOk;
}

bool EditPageLayout(DialogHost& host, PageLayout& layout, bool& printResults) {
    PageSetupDialog dialog(layout, &printResults);
    return host.RunModal("PAGE_SETUP_PP", dialog) == DialogOk;
}

} // namespace orvanex
