#include "printing/report.h"

#include "model/analysis.h"
#include "model/analysis_text.h"
#include "model/record_io.h"
#include "printing/page_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace orvanex {

namespace {

constexpr const char* ReportTitle = "Orvanex";

// The comparison is strict: -500 to 500 spans zero, while an axis that starts or ends at 0 does
// not and so gets no zero line on the frame's edge.
bool SpansZero(const AxisRange& axis) {
    return axis.Min * axis.Max < 0;
}

// Maps an axis value onto `span` pixels from 0.
int Scaled(double value, const AxisRange& axis, double span) {
    // An axis with equal limits divides by zero here; RoundHalfAway absorbs the result, giving 0
    // for not-a-number and the coordinate limit for an infinity.
    return RoundHalfAway((value - axis.Min) * span / (axis.Max - axis.Min));
}

// Pixel rows grow downwards, so both vertical scales subtract from the bottom edge, and both use H
// / 2 because the graph fills the lower half only. Holds references: the geometry and the document
// must outlive it.
struct Mapping {
    const ReportGeometry& g;
    const Document& doc;
    int X(double t) const { return Clamp(double(g.L) + Scaled(t, doc.TimeAxis, g.W)); }
    int Current(double i) const {
        return Clamp(double(g.B) - Scaled(i, doc.CurrentAxis, g.H / 2.0));
    }
    int Potential(double e) const {
        return Clamp(double(g.B) - Scaled(e, doc.PotentialAxis, g.H / 2.0));
    }
    static int Clamp(double v) {
        return int(std::clamp(v, -double(ReportCoordinateLimit), double(ReportCoordinateLimit)));
    }
};

// The first of round(origin + k × step), k = 1, 2, ..., that lies beyond
// `edge`; the edge itself when there is no step to take. k is computed, and
// the few steps that rounding may still need are counted, so that a page at
// the coordinate limit cannot keep it stepping.
int FirstBeyond(int origin, double step, int edge) {
    if (!(step > 0)) return edge;
    constexpr int Adjustments = 4;
    const double estimate = std::floor((edge - origin) / step);
    long long k = (long long)std::clamp(estimate, 1.0, 1e12);
    for (int i = 0; i < Adjustments && k > 1 && RoundHalfAway(origin + (k - 1) * step) > edge; ++i)
        --k;
    for (int i = 0; i < Adjustments && RoundHalfAway(origin + k * step) <= edge; ++i)
        ++k;
    return RoundHalfAway(origin + k * step);
}

void Line(Surface& s, int x1, int y1, int x2, int y2) {
    s.MoveTo(x1, y1);
    s.LineTo(x2, y2);
}

// The frame (filled with the device's white brush), the title band and the
// middle line.
void DrawFrame(Surface& s, const ReportGeometry& g) {
    s.SelectBrush(Brush{});
    s.Rectangle({g.L, g.T, g.R, g.B});
    Line(s, g.L, g.yTitle, g.R, g.yTitle);
    Line(s, g.R, g.yMid, g.L, g.yMid);
}

// Zero lines of current and time, the ticks laid out from them, and the
// zero line of the potential.
void DrawZeroLinesAndTicks(Surface& s, const ReportGeometry& g, const Mapping& map) {
    const Document& doc = map.doc;
    const bool currentZero = SpansZero(doc.CurrentAxis);
    const bool timeZero = SpansZero(doc.TimeAxis);
    int yC0 = 0, x0 = 0;
    int yStart = g.B, xStart = g.R;
    if (currentZero) {
        yC0 = map.Current(0);
        Line(s, g.L, yC0, g.R, yC0);
        yStart = FirstBeyond(yC0, g.stepY, g.B);
    }
    if (timeZero) {
        x0 = map.X(0);
        Line(s, x0, g.B, x0, g.yMid);
        xStart = FirstBeyond(x0, g.stepX, g.R);
    }
    auto xk = [&](int k) { return xStart - RoundHalfAway(k * g.stepX); };
    auto yk = [&](int k) { return yStart - RoundHalfAway(k * g.stepY); };
    for (int k = 1; k <= 10; ++k)
        Line(s, xk(k), g.yMid, xk(k), g.yMid + g.tickY);
    for (int k = 10; k >= 1; --k)
        Line(s, xk(k), g.B, xk(k), g.B - g.tickY);
    if (currentZero)
        for (int k = 1; k <= 10; ++k)
            Line(s, xk(k), yC0 - g.tickY, xk(k), yC0 + g.tickY);
    for (int k = 1; k <= 10; ++k)
        Line(s, g.L, yk(k), g.L + g.tickX, yk(k));
    for (int k = 10; k >= 1; --k)
        Line(s, g.R, yk(k), g.R - g.tickX, yk(k));
    if (timeZero)
        for (int k = 1; k <= 10; ++k)
            Line(s, x0 - g.tickX, yk(k), x0 + g.tickX, yk(k));

    if (SpansZero(doc.PotentialAxis)) {
        const int y = map.Potential(0);
        Line(s, g.L, y, g.R, y);
    }
}

// The program line, unclipped, one pen for every kind of node.
void DrawProgramLine(Surface& s, const Mapping& map) {
    const CompiledProgram& program = map.doc.Program;
    for (int h = 1; h <= program.Count && h < ProgramPointCapacity; ++h) {
        const ProgramPoint& p = program.Points[std::size_t(h)];
        const int x = map.X(p.Time), y = map.Current(p.Value);
        if (h == 1)
            s.MoveTo(x, y);
        else
            s.LineTo(x, y);
    }
}

// The lines a multi-line text takes (a last line break opens no line).
int LineCount(const std::string& text) {
    const int breaks = int(std::count(text.begin(), text.end(), '\n'));
    return breaks + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Where the results block goes in the upper half: from row `first` of the
// text block's rows on, `rows` of them; `textRows` rows are left to the
// text block. rows 0: no block.
struct ResultsPlace {
    int textRows = 0;
    int first = 0;
    int rows = 0;
};

// Under the text block with one blank row between, down to the middle
// line. A text that leaves too little room gives up its last rows, so that
// the heading and one or two results show; a frame too small for that gets
// no block at all.
ResultsPlace PlaceResults(int fit, int textRows, std::size_t results) {
    const int wanted = 1 + int(std::min<std::size_t>(results, 2));
    ResultsPlace place;
    place.textRows = textRows;
    if (textRows + 1 + wanted <= fit) {
        place.first = textRows + 1;
    } else {
        place.first = fit - wanted;
        if (place.first < 2) return {textRows, 0, 0}; // not even one row of text above it
        place.textRows = place.first - 1;
    }
    place.rows = fit - place.first;
    return place;
}

// The results block's text: its heading and as many lines as `rows` leaves
// room for, the last saying how many more there are. No analysis: there
// are no points.
std::string ResultsText(const AnalysisChoices& choices, const Analysis* analysis, int rows) {
    std::string text = ReportAnalysisHeading(choices) + "\r\n";
    if (!analysis) return text + "No measured points\r\n";
    for (const std::string& line :
         AnalysisSummaryLines(*analysis, choices.sand, std::size_t(std::max(rows - 1, 1))))
        text += line + "\r\n";
    return text;
}

// Title and text block, cut inside the lines of `width` pixels around them;
// the analysis's results under the text block when asked for.
void DrawTexts(Surface& s, const ReportGeometry& g, const Document& doc, int width) {
    const PageLayout& layout = doc.Config.Page;
    s.SelectFont(ReportFontSpec(layout.ReportFont, s.DeviceResolution()));
    s.SetTextColour(layout.FontColour);
    // Each text is cut inside the lines around it, so that neither it nor
    // its background covers them, however tall the font.
    // A line of `width` pixels on coordinate y covers rows from y - width/2
    // (or half a pixel lower) on.
    const int inset = width / 2 + 1;
    const auto above = [width](int y) { return width > 1 ? y - (width + 1) / 2 : y; };
    TextFormat title;
    title.horizontal = HAlign::Centre;
    title.vertical = VAlign::Centre;
    s.SetClipRect({g.L + inset, g.T + inset, above(g.R - 1), above(g.yTitle)});
    s.DrawText({g.L, g.T, g.R, g.yTitle}, ReportTitle, title);
    TextFormat block;
    block.singleLine = false;
    block.tabStopChars = 10;
    block.clip = true;
    const PixelRect blockRect{g.L + g.W / 24, g.T + g.H / 10, g.R - g.W / 24, g.yMid};
    const std::string text = ReportText(doc);
    if (!doc.Analysis.printResults) {
        s.SetClipRect({blockRect.left, blockRect.top, blockRect.right, above(g.yMid)});
        s.DrawText(blockRect, text, block);
        return;
    }

    const int lineHeight = std::max(1, s.LineHeight());
    const int bottom = above(g.yMid);
    const int fit = std::max(0, bottom - blockRect.top) / lineHeight;
    std::optional<Analysis> analysis;
    if (!doc.Data.empty()) analysis = AnalyzeMeasurement(doc.Current, doc.Data);
    // How many results there are decides how much room the block asks for.
    const std::size_t results = analysis
                                    ? AnalysisSummaryLines(*analysis, doc.Analysis.sand,
                                                           std::numeric_limits<std::size_t>::max())
                                          .size()
                                    : 1;
    const ResultsPlace place = PlaceResults(fit, LineCount(text), results);
    const int textBottom =
        place.rows > 0 ? std::min(bottom, blockRect.top + place.textRows * lineHeight) : bottom;
    s.SetClipRect({blockRect.left, blockRect.top, blockRect.right, textBottom});
    s.DrawText(blockRect, text, block);
    if (place.rows == 0) return;
    const PixelRect resultsRect{blockRect.left, blockRect.top + place.first * lineHeight,
                                blockRect.right, g.yMid};
    s.SetClipRect({resultsRect.left, resultsRect.top, resultsRect.right, bottom});
    s.DrawText(resultsRect, ResultsText(doc.Analysis, analysis ? &*analysis : nullptr, place.rows),
               block);
}

// The data line.
void DrawDataLine(Surface& s, const Mapping& map) {
    bool first = true;
    for (const MeasuredPoint& p : map.doc.Data) {
        const int x = map.X(p.Time), y = map.Potential(p.Potential);
        if (first)
            s.MoveTo(x, y);
        else
            s.LineTo(x, y);
        first = false;
    }
}

} // namespace

int RoundHalfAway(double value) {
    // Not-a-number must leave first, and the clamp must come before the cast, because converting a
    // value that int cannot hold is undefined.
    if (std::isnan(value)) return 0;
    const double limit = ReportCoordinateLimit;
    // Rounding the magnitude keeps both signs symmetric: 2.5 gives 3 and -2.5 gives -3.
    const double r = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
    return int(std::clamp(r, -limit, limit));
}

ReportGeometry ComputeReportGeometry(const PageLayout& layout, Resolution resolution) {
    ReportGeometry g;
    g.dpcX = resolution.dotsPerInchX / 2.54;
    g.dpcY = resolution.dotsPerInchY / 2.54;
    g.L = RoundHalfAway(layout.LeftMargin * g.dpcX);
    // Rounded from the sum, not from L plus a rounded width. At 300 dots per inch a 2 cm margin
    // and a 16 cm frame give L = 236, R = 2126 and W = 1890.
    g.R = RoundHalfAway((layout.LeftMargin + layout.FrameWidth) * g.dpcX);
    g.T = RoundHalfAway(layout.TopMargin * g.dpcY);
    g.B = RoundHalfAway((layout.TopMargin + layout.FrameHeight) * g.dpcY);
    g.W = g.R - g.L;
    g.H = g.B - g.T;
    // Integer division truncates towards zero, as the layout's rules say.
    g.yTitle = g.T + g.H / 12;
    g.yMid = (g.T + g.B) / 2;
    g.tickX = g.W / 160;
    g.tickY = g.H / 240;
    // The steps stay fractional so that ten of them cover the width, or half the height, without
    // drift: a W of 1895 steps by 189.5, where a whole 189 would fall 5 pixels short.
    g.stepX = g.W / 10.0;
    g.stepY = g.H / 20.0;
    return g;
}

FontSpec ReportFontSpec(const LogicalFont& font, Resolution resolution) {
    FontSpec spec;
    spec.face = Cp1252ToUtf8(font.FaceName.str());
    spec.height = RoundHalfAway(font.Height * resolution.dotsPerInchY * 0.01);
    spec.weight = font.Weight;
    spec.italic = font.Italic != 0;
    spec.underline = font.Underline != 0;
    spec.strikeOut = font.StrikeOut != 0;
    return spec;
}

std::string ReportAnalysisHeading(const AnalysisChoices& choices) {
    const SandInput& sand = choices.sand;
    if (!sand.given) return "Analysis";
    char given[160];
    if (sand.concentrationGiven)
        std::snprintf(given, sizeof given, " (n %g, A %g cm\xC2\xB2, C %g mmol/L)", sand.n,
                      sand.area, sand.concentration);
    else
        std::snprintf(given, sizeof given, " (n %g, A %g cm\xC2\xB2, D %g cm\xC2\xB2/s)", sand.n,
                      sand.area, sand.diffusion);
    return std::string("Analysis") + given;
}

std::string ReportText(const Document& doc) {
    const MethodRecord& r = doc.Current;
    std::string name;
    if (!doc.Untitled) {
        // Either kind of slash ends the folder part; a name without one is used whole.
        const std::size_t slash = doc.FileName.find_last_of("/\\");
        name = slash == std::string::npos ? doc.FileName : doc.FileName.substr(slash + 1);
    }
    std::string text = "File:  " + name + "\r\n";
    // No line end is added here, so the time axis line begins right where the stored description
    // stops.
    text += Cp1252ToUtf8(r.Description.str());
    text += "Time axis: \t" + Cp1252ToUtf8(r.TimeMinText.str()) + " .. " +
            Cp1252ToUtf8(r.TimeMaxText.str()) + "\r\n";
    text += "Current axis: \t" + Cp1252ToUtf8(r.CurrentMinText.str()) + " .. " +
            Cp1252ToUtf8(r.CurrentMaxText.str()) + "\r\n";
    text += "Potential axis: \t" + Cp1252ToUtf8(r.PotentialMinText.str()) + " .. " +
            Cp1252ToUtf8(r.PotentialMaxText.str()) + "\r\n";
    return text;
}

void DrawReport(Surface& s, const Document& doc) {
    const PageLayout& layout = doc.Config.Page;
    const ReportGeometry g = ComputeReportGeometry(layout, s.DeviceResolution());
    const Mapping map{g, doc};
    const int width = ReportPenWidth(s.DeviceResolution());

    s.SelectPen(Pen{PenStyle::Solid, width, MakeColour(0, 0, 0), true});
    DrawFrame(s, g);
    DrawZeroLinesAndTicks(s, g, map);
    s.SelectPen(Pen{PenStyle::Dashed, width, layout.PrintProgramLineColour, true});
    DrawProgramLine(s, map);
    DrawTexts(s, g, doc, width);
    s.SetClipRect({g.L, g.yMid, g.R, g.B});
    s.SelectPen(Pen{PenStyle::Solid, width, layout.PrintDataLineColour, true});
    DrawDataLine(s, map);
    s.ClearClip();
}

int ReportPenWidth(Resolution resolution) {
    const int dpi = std::min(resolution.dotsPerInchX, resolution.dotsPerInchY);
    return std::max(1, RoundHalfAway(dpi / double(ReportPenDotsPerInch)));
}

ReportOutcome PrintReportAs(const PrintServices& services, const Document& doc,
                            const PrintSetup& setup, const std::string& outputFile) {
    if (const std::string problem = PageLayoutProblem(doc.Config.Page); !problem.empty()) {
        if (services.show) services.show({problem, "", MessageButtons::Ok, MessageIcon::Stop});
        return ReportOutcome::LayoutRefused;
    }
    PrintJob job(services, setup, outputFile);
    job.StartDocument(ReportDocumentName);
    if (Surface* page = job.Page()) DrawReport(*page, doc);
    job.EndPage();
    job.EndDocument();
    if (job.Succeeded()) return ReportOutcome::Printed;
    return job.WriteFailed() ? ReportOutcome::NotWritten : ReportOutcome::NotPrinted;
}

bool PrintReport(const PrintServices& services, const Document& doc, const PrintSetup& setup,
                 const std::string& outputFile) {
    return PrintReportAs(services, doc, setup, outputFile) == ReportOutcome::Printed;
}

} // namespace orvanex
