#pragma once
// Page setup (dialog PAGE_SETUP_PP): the size of the report's frame and its
// margins on the page in centimetres, the report's font with its colour and
// the colours of the data and program lines on paper, and whether the report
// carries the analysis's results. The dialog works on a copy; the layout
// and the choice change only on OK.

#include "model/record.h"
#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

// A length as the edits show it: fixed point with one decimal ("16.0").
std::string FormatCentimetres(double value);

// The largest page a printer takes, and more: a frame wider or higher than
// this, or a margin farther than this from the page's corner, is refused.
inline constexpr double LargestFrameCentimetres = 500;
inline constexpr double LargestMarginCentimetres = 500;

// Why no printer can print `layout` (a size or margin that is not a number
// or beyond the limits above); empty when it is a page a printer can have.
std::string PageLayoutProblem(const PageLayout& layout);

class PageSetupDialog : public Dialog {
public:
    // `transfer` receives the edited layout on OK and is left alone otherwise;
    // so does `printResults` (the check box), which no file keeps. Without
    // it the check box is off and disabled.
    explicit PageSetupDialog(PageLayout& transfer, bool* printResults = nullptr)
        : transfer_(transfer), copy_(transfer), printResults_(printResults) {}

    void SetUp(DialogControls& c) override;
    void OnCommand(DialogControls& c, int id, Notification n) override;
    // Sizes below 1 cm (and texts that are not numbers) keep the old size,
    // margins are stored as typed (not a number: 0). A size or margin beyond
    // the largest page is refused with a message, the dialog staying open.
    bool Ok(DialogControls& c) override;

private:
    PageLayout& transfer_;
    PageLayout copy_;
    bool* printResults_;
};

// Runs the dialog modally on `layout`; true when it was replaced (OK).
bool EditPageLayout(DialogHost& host, PageLayout& layout);
// The same, with the check box for the analysis's results on the report.
bool EditPageLayout(DialogHost& host, PageLayout& layout, bool& printResults);

} // namespace orvanex
