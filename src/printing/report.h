#pragma once
// The printed report: the current document on one page, a frame whose upper
// half carries the title and a text block (file name, description, axis
// ranges) and whose lower half a graph of the measured potential and of the
// programmed current against time. All sizes come from the page layout in
// centimetres and the device's resolution, so the page is the same on every
// printer. The graph has its own scaling, shared with nothing on screen.

#include "model/record.h"
#include "platform/surface.h"
#include "printing/print_job.h"

#include <string>

namespace orvanex {

// Rounds half away from zero, limited to what a page coordinate can be
// (ReportCoordinateLimit); not-a-number gives 0.
int RoundHalfAway(double value);
// Points far off the page are drawn towards this many pixels from the
// origin, so a line keeps its direction on the page without overflowing.
constexpr int ReportCoordinateLimit = 1000000;

// The page geometry in device pixels, origin at the top left of the
// printable area.
struct ReportGeometry {
    double dpcX = 0, dpcY = 0; // dots per centimetre
    int L = 0, R = 0, T = 0, B = 0;
    int W = 0, H = 0;
    int yTitle = 0; // lower edge of the title band
    int yMid = 0;   // upper edge of the graph area
    int tickX = 0;  // length of the ticks on the vertical edges
    int tickY = 0;  // length of the ticks on the horizontal edges
    double stepX = 0, stepY = 0;
    bool operator==(const ReportGeometry&) const = default;
};

ReportGeometry ComputeReportGeometry(const PageLayout& layout, Resolution resolution);

// The report font: the layout's font with its height scaled to the device
// (height × vertical dots per inch × 0.01), every other attribute kept.
FontSpec ReportFontSpec(const LogicalFont& font, Resolution resolution);

// The text block (UTF-8, CR LF line ends): "File:  " with the file's name
// unless untitled, the description as stored, then the three axis ranges as
// typed, each behind a tab.
std::string ReportText(const Document& doc);

// The heading of the analysis's results block: "Analysis", with the n, A
// and C or D given for Sand's estimate.
std::string ReportAnalysisHeading(const AnalysisChoices& choices);

// The report's lines are as wide as one dot of a page of this resolution,
// whatever the device's: the page looks the same on every printer and in
// every PDF file, and its dashes stay visible.
inline constexpr int ReportPenDotsPerInch = 300;
// The width of the report's pens on a device, in its pixels (at least 1).
int ReportPenWidth(Resolution resolution);

// Draws the whole page on `surface`. Texts take the layout's font colour.
// With doc.Analysis.printResults the upper half carries the analysis of the
// measured points under the text block: a heading and the summary lines
// that fit above the middle line, the last saying how many more there are.
void DrawReport(Surface& surface, const Document& doc);

enum class ReportOutcome {
    Printed,
    NotPrinted,    // the printer (or the PDF device) failed the job
    NotWritten,    // the PDF file could not be written whole; a previous one is kept
    LayoutRefused, // the page layout fits no printer; no job was started
};

// Prints the report as one job "FIA report": on the printer of `setup` (no
// name: the default printer), or into the PDF file `outputFile`. A page
// layout that no printer has (PageLayoutProblem) starts no job. Failures
// are shown through `services`.
ReportOutcome PrintReportAs(const PrintServices& services, const Document& doc,
                            const PrintSetup& setup, const std::string& outputFile = {});
// The same; true when the page was printed.
bool PrintReport(const PrintServices& services, const Document& doc, const PrintSetup& setup,
                 const std::string& outputFile = {});

} // namespace orvanex
