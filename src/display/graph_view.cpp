#include "display/graph_view.h"

#include "model/analysis.h"
#include "model/overlays.h"
#include "model/program_steps.h"
#include "model/record_io.h" // Cp1252ToUtf8
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

namespace orvanex {

namespace {

using OverlayShiftList = std::vector<std::optional<double>>;

// Far beyond any pixel coordinate, far inside the int64 range, so that sums
// of a few such values never overflow.
constexpr double WideLimit = 1e15;

// Rounds half away from zero: truncate, then step away from zero on a half
// or more. Exact, since value - t is exact below 2^52; and no library call
// on the path every plotted point takes.
inline std::int64_t RoundHalfAway(double value) {
    // This has to come before the clamp, which lets NaN through; converting NaN to an integer is
    // undefined.
    if (value != value) return 0; // NaN
    value = std::clamp(value, -WideLimit, WideLimit);
    const std::int64_t t = static_cast<std::int64_t>(value);
    // The fraction keeps the sign of the value: -2.5 gives t = -2 and fraction -0.5, so the result
    // is -3, while 2.4 leaves 0.4 and stays 2.
    const double fraction = value - double(t);
    // Without branches: which way a measured point rounds is a coin toss.
    return t + std::int64_t(fraction >= 0.5) - std::int64_t(fraction <= -0.5);
}

// The limit makes the later narrowing to int lossless and keeps the result within 16 bits.
std::int64_t ClampCoordinate(std::int64_t v) {
    return std::clamp<std::int64_t>(v, -CoordinateLimit, CoordinateLimit);
}

// The data line's mapping with everything it needs copied out, so that a
// loop over thousands of points keeps it in registers.
struct PointMapper {
    bool vsCurrent;
    double xMin, xScale, pMin, pScale;
    std::int64_t left, bottom;
    // Curves go between whole units where the surface has more device
    // pixels than units, so that they are drawn at its resolution.
    bool fine = false;

    PointMapper(const GraphViewState& view, const Document& doc)
        : vsCurrent(doc.DisplayMode == DisplayPotentialCurrent),
          xMin(vsCurrent ? doc.CurrentAxis.Min : doc.TimeAxis.Min), xScale(view.XScale),
          pMin(doc.PotentialAxis.Min), pScale(view.PotentialScale), left(view.PlotRect.Left),
          bottom(view.PlotRect.Bottom) {}
    PointMapper(const GraphViewState& view, const Document& doc, const Surface& surface)
        : PointMapper(view, doc) {
        fine = surface.DevicePixelRatio() != 1;
    }

    int X(double time, double current) const {
        return int(
            ClampCoordinate(left + RoundHalfAway(((vsCurrent ? current : time) - xMin) * xScale)));
    }
    int Y(double potential) const {
        return int(ClampCoordinate(bottom - RoundHalfAway((potential - pMin) * pScale)));
    }
    double FineX(double time, double current) const {
        return ClampFine(double(left) + ((vsCurrent ? current : time) - xMin) * xScale);
    }
    double FineY(double potential) const {
        return ClampFine(double(bottom) - (potential - pMin) * pScale);
    }
    static double ClampFine(double v) {
        if (!(v > -CoordinateLimit)) return v != v ? 0.0 : -double(CoordinateLimit);
        return v > CoordinateLimit ? double(CoordinateLimit) : v;
    }
    // A curve's next point: from the last one, or the first.
    void Plot(Surface& s, bool first, double time, double current, double potential) const {
        if (fine) {
            const double x = FineX(time, current), y = FineY(potential);
            first ? s.MoveToFine(x, y) : s.LineToFine(x, y);
        } else {
            const int x = X(time, current), y = Y(potential);
            first ? s.MoveTo(x, y) : s.LineTo(x, y);
        }
    }
};

inline void PlotOne(GraphViewState& view, const PointMapper& map, Surface& surface, double time,
                    double current, double potential) {
    const int x = map.X(time, current);
    const int y = map.Y(potential);
    if (map.fine) {
        map.Plot(surface, view.FirstPointPending, time, current, potential);
        view.FirstPointPending = false;
    } else if (view.FirstPointPending) {
        surface.MoveTo(x, y);
        view.FirstPointPending = false;
    } else {
        surface.LineTo(x, y);
    }
    view.LastPlotted = {x, y};
}

double Scale(int pixels, const AxisRange& axis) {
    const double span = axis.Max - axis.Min;
    // The axis parser never stores equal limits; a zero span draws flat
    // instead of dividing by zero.
    if (span == 0 || !std::isfinite(span)) return 0;
    // The sign of the span is kept, so an axis whose maximum lies below its minimum gets a
    // negative scale and runs the other way. 400 pixels over -1..1 give 200 pixels per unit.
    return pixels / span;
}

bool VersusCurrent(const Document& doc) {
    return doc.DisplayMode == DisplayPotentialCurrent;
}

struct Frame {
    int L, T, R, B;
    explicit Frame(const PlotRectangle& r) : L(r.Left), T(r.Top), R(r.Right), B(r.Bottom) {}
};

const std::string Blanks13(13, ' ');
const std::string Blanks14(14, ' ');

// Callers pad on the side away from the alignment, so the text stays at its edge while clipping
// cuts off surplus blanks at the far side of the box.
void DrawLabel(Surface& s, const PixelRect& box, const std::string& text, HAlign align) {
    TextFormat f;
    f.horizontal = align;
    f.vertical = VAlign::Top;
    f.singleLine = true;
    f.clip = true;
    s.DrawText(box, text, f);
}

std::string Label(const TextField<21>& field) {
    return Cp1252ToUtf8(field.str());
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// `text` without as many digits from the right of its number's fraction (the
// decimal point last) as it takes to be at most `width` pixels wide; the
// unit stays. As far as it goes: a whole number keeps all of its digits, and
// the last digit other than 0 stays, so that no value reads as zero.
std::string WithoutLastDigits(Surface& s, std::string text, int width) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return text;
    std::size_t start = point;
    while (start > 0 && IsDigit(text[start - 1]))
        --start;
    while (s.TextExtent(text).width > width) {
        std::size_t end = point + 1;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        if (end == point + 1) {
            text.erase(point, 1);
            break;
        }
        const std::string kept = text.substr(start, end - 1 - start);
        if (kept.find_first_of("123456789") == std::string::npos) break;
        text.erase(end - 1, 1);
    }
    return text;
}

// A label as drawn. A text wider than its box widens it towards `reach` (the
// aligned side stays), then loses digits from the right. It is never cut on
// its left or in its middle, where it would read as another number: when
// even that does not fit, it is aligned left and only its end is cut.
struct FittedLabel {
    PixelRect box;
    std::string text;
    HAlign align;
    bool widened = false;
};

FittedLabel FitLabel(Surface& s, const PixelRect& box, const std::string& text, HAlign align,
                     int reach) {
    FittedLabel out{box, text, align};
    const int needed = s.TextExtent(text).width;
    if (needed <= box.Width()) return out;
    if (align == HAlign::Left && reach > box.right)
        out.box.right = std::min(reach, box.left + needed);
    if (align == HAlign::Right && reach < box.left)
        out.box.left = std::max(reach, box.right - needed);
    out.widened = out.box != box;
    out.text = WithoutLastDigits(s, text, out.box.Width());
    if (s.TextExtent(out.text).width > out.box.Width()) out.align = HAlign::Left;
    return out;
}

// Reads view.PlotRect, which must be set first. CurrentScale is vertical in both displays; when
// current is the horizontal axis, its horizontal scale is in XScale.
void ComputeScales(GraphViewState& view, const Document& doc) {
    const Frame f(view.PlotRect);
    view.XScale = Scale(f.R - f.L, VersusCurrent(doc) ? doc.CurrentAxis : doc.TimeAxis);
    view.CurrentScale = Scale(f.B - f.T, doc.CurrentAxis);
    view.PotentialScale = Scale(f.B - f.T, doc.PotentialAxis);
}

// Mark lines from `anchor` outwards in both directions, strictly between
// `low` and `high`; `line` draws one at a coordinate.
template <typename DrawOne>
void MarkLines(std::int64_t anchor, int low, int high, int partition, DrawOne line) {
    // A partition below 1 (a damaged settings file) has no divisions.
    if (partition < 1 || high <= low) return;
    // The step stays fractional and is multiplied by k, so rounding errors don't add up: from 70
    // to 170 in 3 parts, anchored at 70, the marks fall on 103 and 137, and 170 ends the loop.
    const double step = double(high - low) / partition;
    for (int k = 1;; ++k) {
        const std::int64_t v = anchor + RoundHalfAway(k * step);
        if (v >= high) break;
        line(int(v));
    }
    // Both loops start at k = 1, so no mark is drawn on the anchor itself, where the caller has a
    // zero line or a frame edge. The anchor must lie within low..high, or this loop would draw
    // outside the frame.
    for (int k = 1;; ++k) {
        const std::int64_t v = anchor - RoundHalfAway(k * step);
        if (v <= low) break;
        line(int(v));
    }
}

// The kind counts for even nodes; an odd node gets the thin solid pen whatever its kind byte says.
// Values other than Close and Open fall to that pen too.
const Pen& ProgramPenFor(const GraphTools& tools, int node, std::uint8_t kind) {
    if (node % 2 == 1) return tools.ProgramPen;
    switch (static_cast<PointKind>(kind)) {
    case PointKind::Close:
        return tools.ProgramWidePen;
    case PointKind::Open:
        return tools.ProgramDotPen2;
    default:
        return tools.ProgramPen;
    }
}

std::int16_t ToCoordinate(int v) {
    return std::int16_t(std::clamp(v, -CoordinateLimit, CoordinateLimit));
}

// The base drawing on a surface the caller holds.
bool ContainsWord(const std::string& text, const char* word);
ExtendedProgram StepsOf(const Document& doc);

// The steps of a program with cycles or potential ends and, for a paint of
// the measured points, those points followed through them: worked out once
// a paint, for the program line and the marks of the step ends alike.
struct PaintedSteps {
    ExtendedProgram program;
    std::optional<StepTracker> tracker; // refers to `program`: never moved
};

// Null for other programs (their compiled nodes are the program line, and
// no step of theirs ends on a potential) and in the display that has no
// program line.
std::unique_ptr<PaintedSteps> StepsToPaint(const Document& doc, bool measured) {
    const std::string& text = doc.Current.ProgramText.str();
    if (VersusCurrent(doc) || (!ContainsWord(text, "UNTIL") && !ContainsWord(text, "CYCLE")))
        return nullptr;
    auto steps = std::make_unique<PaintedSteps>();
    steps->program = StepsOf(doc);
    if (!steps->program.extended) return nullptr;
    if (measured && !doc.Data.empty()) {
        steps->tracker.emplace(steps->program);
        for (std::size_t i = 0; i < doc.Data.size(); ++i)
            steps->tracker->Take(i, doc.Data[i].Time, doc.Data[i].Potential);
    }
    return steps;
}

// The program line of a program with cycles or potential ends, as nodes from
// index 1 on (a start and an end node a step, as the compiled nodes are):
// from the measured points, replayed, where there are any, else every step
// in full. False for other programs, whose compiled nodes are the line.
bool StepCorners(const Document& doc, const PaintedSteps* painted, std::vector<ProgramPoint>& out) {
    if (!painted) return false;
    const ExtendedProgram& program = painted->program;
    const double P = doc.Current.Period;
    const double F = doc.CurrentAxis.UnitFactor;
    out.assign(1, ProgramPoint{});
    auto add = [&](const ProgramStep& step, double t0, double t1, double endValue) {
        const Statement& st = step.statement;
        const bool drive = st.kind == Statement::Level || st.kind == Statement::Linear;
        const std::uint8_t kind = std::uint8_t(st.kind == Statement::Close  ? PointKind::Close
                                               : st.kind == Statement::Open ? PointKind::Open
                                                                            : PointKind::Drive);
        out.push_back(ProgramPoint{t0, drive ? st.args[0] * F : 0, kind});
        out.push_back(ProgramPoint{t1, drive ? endValue : 0, kind});
    };
    if (painted->tracker) {
        const std::vector<std::size_t>& at = painted->tracker->PointSteps();
        for (std::size_t f = 0; f < at.size();) {
            std::size_t l = f;
            while (l + 1 < at.size() && at[l + 1] == at[f])
                ++l;
            if (at[f] < program.steps.size())
                add(program.steps[at[f]], doc.Data[f].Time, doc.Data[l].Time + P,
                    doc.Data[l].Current);
            f = l + 1;
        }
        return true;
    }
    double taken = 0;
    for (const ProgramStep& step : program.steps) {
        if (!(step.points > 0) || taken >= MaxPoints) continue;
        const double full = std::min(step.points, MaxPoints - taken);
        const Statement& st = step.statement;
        const double end = st.kind == Statement::Linear
                               ? (st.args[0] + (st.args[1] - st.args[0]) * full / step.points) * F
                               : st.args[0] * F;
        add(step, taken * P, (taken + full) * P, end);
        taken += full;
    }
    return true;
}

// Each overlay's points in its own colour, shifted to the chosen step edge,
// under everything of the current measurement. Clipped to the frame.
// `shifts`: OverlayShifts of the document.
void DrawOverlays(const GraphViewState& view, const Document& doc, Surface& s,
                  const OverlayShiftList& shifts) {
    const PointMapper map(view, doc, s);
    for (std::size_t k = 0; k < doc.Overlays.size(); ++k) {
        const Overlay& o = doc.Overlays[k];
        if (o.points.empty()) continue;
        const double shift = VersusCurrent(doc) ? 0 : shifts[k].value_or(0);
        s.SelectPen(Pen{PenStyle::Solid, 1, o.colour});
        const MeasuredPoint& first = o.points.front();
        map.Plot(s, true, first.Time + shift, first.Current, first.Potential);
        for (const MeasuredPoint& p : o.points)
            map.Plot(s, false, p.Time + shift, p.Current, p.Potential);
    }
}

void DrawBase(GraphViewState& view, const Document& doc, Surface& s, const GraphFrame& frame,
              const PaintedSteps* painted, const OverlayShiftList& shifts) {
    view.PlotRect = {ToCoordinate(frame.plot.left), ToCoordinate(frame.plot.top),
                     ToCoordinate(frame.plot.right), ToCoordinate(frame.plot.bottom)};
    if (!view.Tools.Created) CreateGraphTools(view, doc.Config.Graph);
    const GraphTools& tools = view.Tools;
    const GraphStyle& style = doc.Config.Graph;
    const bool vsCurrent = VersusCurrent(doc);
    const Frame f(view.PlotRect);
    const int L = f.L, T = f.T, R = f.R, B = f.B;

    ComputeScales(view, doc);

    SurfaceBatch batch(s);
    s.ClearClip();
    s.SetDrawMode(DrawMode::Copy);
    s.SetBackgroundMode(BackgroundMode::Opaque);

    // Frame and the strip continuing the button row.
    s.SetBackgroundColour(style.BackgroundColour);
    s.SelectPen(tools.BlackPen);
    if (!frame.strip.IsEmpty()) {
        s.SelectBrush(tools.FaceBrush);
        s.Rectangle(frame.strip);
    }
    s.SelectBrush(tools.BackgroundBrush);
    s.Rectangle(view.PlotRect.ToPixelRect());

    // Zero-potential line and the horizontal marks anchored on it.
    const std::int64_t y0 = B + RoundHalfAway(doc.PotentialAxis.Min * view.PotentialScale);
    if (T < y0 && y0 < B) {
        s.MoveTo(L, int(y0));
        s.LineTo(R, int(y0));
    }
    s.SelectPen(tools.MarkPen);
    MarkLines((T <= y0 && y0 <= B) ? y0 : T, T, B, style.AxisPartition, [&](int y) {
        s.MoveTo(L, y);
        s.LineTo(R, y);
    });

    // Vertical zero line and marks.
    const double xMin = vsCurrent ? doc.CurrentAxis.Min : doc.TimeAxis.Min;
    const std::int64_t x0 = L - RoundHalfAway(xMin * view.XScale);
    s.SelectPen(tools.BlackPen);
    if (L < x0 && x0 < R) {
        s.MoveTo(int(x0), T);
        s.LineTo(int(x0), B);
    }
    s.SelectPen(tools.MarkPen);
    MarkLines((L <= x0 && x0 <= R) ? x0 : L, L, R, style.AxisPartition, [&](int x) {
        s.MoveTo(x, T);
        s.LineTo(x, B);
    });

    // Labels. The blanks overwrite what a longer label left behind.
    const MethodRecord& m = doc.Current;
    s.SetBackgroundColour(view.System.window);
    s.SelectFont(FontSpec{});
    s.SetTextColour(view.System.windowText);
    // Boxes under the frame's ends, right of it and left of it.
    const int w = frame.labelWidth, h = frame.labelHeight, half = h / 2, edge = frame.labelsLeft;
    const PixelRect underLeft{L, B, L + w, B + h}, underRight{R - w, B, R, B + h};
    const PixelRect rightTop{R + 2, T - half, R + w, T - half + h};
    const PixelRect rightBottom{R + 2, B - half, R + w, B - half + h};
    const PixelRect leftTop{edge, T - half, L - 2, T - half + h};
    const PixelRect leftBottom{edge, B - half, L - 2, B - half + h};
    // The labels under the frame may grow towards each other, up to a gap
    // in the middle; the others have the window's edge beside them.
    const int middle = L + (R - L) / 2;
    // What a widened label left under the frame goes before the next ones.
    if (view.LabelsWidened) s.FillRect(PixelRect{L, B, R, B + h}, Brush{view.System.window});
    bool widened = false;
    // `blanks` on the side away from the alignment.
    auto label = [&](const PixelRect& box, const std::string& text, HAlign align, int reach,
                     const std::string& blanks) {
        const FittedLabel f = FitLabel(s, box, text, align, reach);
        widened = widened || f.widened;
        DrawLabel(s, f.box, f.align == HAlign::Left ? f.text + blanks : blanks + f.text, f.align);
    };
    const TextField<21>& underMin = vsCurrent ? m.CurrentMinText : m.TimeMinText;
    const TextField<21>& underMax = vsCurrent ? m.CurrentMaxText : m.TimeMaxText;
    label(underLeft, Label(underMin), HAlign::Left, middle - 2, Blanks14);
    label(underRight, Label(underMax), HAlign::Right, middle + 2, Blanks13);
    if (!vsCurrent) {
        label(rightTop, Label(m.CurrentMaxText), HAlign::Left, rightTop.right, Blanks13);
        label(rightBottom, Label(m.CurrentMinText), HAlign::Left, rightBottom.right, Blanks13);
    } else {
        DrawLabel(s, rightTop, Blanks13, HAlign::Left);
        DrawLabel(s, rightBottom, Blanks13, HAlign::Left);
    }
    label(leftBottom, Label(m.PotentialMinText), HAlign::Right, leftBottom.left, Blanks13);
    label(leftTop, Label(m.PotentialMaxText), HAlign::Right, leftTop.left, Blanks13);
    view.LabelsWidened = widened;
    // The gaps of the dotted program pens belong to the frame's inside, not
    // to the label background.
    s.SetBackgroundColour(style.BackgroundColour);

    s.SetClipRect(view.PlotRect.ToPixelRect());
    DrawOverlays(view, doc, s, shifts);

    if (vsCurrent) return;

    // The program line, over the zero-current line.
    const std::int64_t yc = B + RoundHalfAway(doc.CurrentAxis.Min * view.CurrentScale);
    if (T < yc && yc < B) {
        s.SelectPen(tools.ProgramDotPen);
        s.MoveTo(L, int(yc));
        s.LineTo(R, int(yc));
    }
    // The compiled nodes hold one pass of each cycle and every step in full:
    // a program with cycles or potential ends is drawn as its steps run.
    std::vector<ProgramPoint> steps;
    const bool ran = StepCorners(doc, painted, steps);
    const int count = ran ? int(steps.size()) - 1
                          : std::clamp<int>(doc.Program.Count, 0, ProgramPointCapacity - 1);
    for (int i = 1; i <= count; ++i) {
        const ProgramPoint& node = ran ? steps[std::size_t(i)] : doc.Program.Points[i];
        const int x = MapProgramX(view, doc, node.Time);
        const int y = MapCurrent(view, doc, node.Value);
        if (i == 1) {
            s.MoveTo(x, y);
        } else {
            s.SelectPen(ProgramPenFor(tools, i, node.Kind));
            s.LineTo(x, y);
        }
    }
}

// Whether the program may end a step on its potential: only then are the
// points replayed, so a program without UNTIL costs a text search.
bool ContainsWord(const std::string& text, const char* word) {
    const char* end = word + std::char_traits<char>::length(word);
    return std::search(text.begin(), text.end(), word, end, [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? a - 32 : a) == b;
           }) != text.end();
}

bool MayEndOnPotential(const std::string& program) {
    return ContainsWord(program, "UNTIL");
}

ExtendedProgram StepsOf(const Document& doc) {
    return ExpandProgram(doc.Current.ProgramText.str(), doc.Current.Period,
                         doc.PotentialAxis.UnitFactor);
}

// A small diamond in the program line's pen; then the data line goes on
// from its last point with its own pen, as a run extends it.
void DrawStepEnds(GraphViewState& view, const PointMapper& map, Surface& s,
                  const std::vector<StepEnd>& ends, std::size_t from) {
    s.SelectPen(view.Tools.ProgramPen);
    constexpr int r = StepEndMarkRadius;
    for (std::size_t k = from; k < ends.size(); ++k) {
        const int x = map.X(ends[k].time, 0), y = map.Y(ends[k].potential);
        s.MoveTo(x, y - r);
        s.LineTo(x + r, y);
        s.LineTo(x, y + r);
        s.LineTo(x - r, y);
        s.LineTo(x, y - r);
    }
    s.SelectPen(view.Tools.DataPen);
    s.MoveTo(view.LastPlotted.x, view.LastPlotted.y);
}

// Each point where a step ended on its potential, found in the points as the
// run found them, so a data file read back shows the same. Draws nothing,
// and changes no state, when no step ended so.
void DrawStepEnds(GraphViewState& view, const PaintedSteps* painted, Surface& s,
                  const PointMapper& map) {
    if (painted && painted->tracker && !painted->tracker->Ends().empty())
        DrawStepEnds(view, map, s, painted->tracker->Ends(), 0);
}

// Where the analysis found what it reports, when the user asked for the
// marks: at each transition time the two tangents, dotted, and a tick where
// they meet; at each edge of the current the ohmic jump as a bar with caps.
// In the program line's colour, as the step ends. Potential against time only.
void DrawAnalysisMarks(GraphViewState& view, const Document& doc, Surface& s,
                       const PointMapper& map) {
    if (!doc.Analysis.marks || doc.Data.empty() || VersusCurrent(doc)) return;
    const Analysis a = AnalyzeMeasurement(doc.Current, doc.Data);
    // The fits put a potential at the middle of its window; the line puts
    // the point at the window's start.
    const double half = doc.Current.Period > 0 ? doc.Current.Period / 2 : 0;
    auto at = [&](const LineStats& line, double t) {
        return PixelPoint{map.X(t - half, 0), map.Y(line.At(t))};
    };
    constexpr int tick = AnalysisMarkHalfLength;
    for (const TransitionTime& t : a.transitions) {
        if (!t.found) continue;
        const double meet = t.start + t.tau;
        // Each tangent over its own fitted points, as far from their middle
        // on the far side as the meeting point lies on the near side.
        const PixelPoint from = at(t.plateau, 2 * t.plateau.meanTime - meet);
        const PixelPoint m = at(t.plateau, meet);
        const PixelPoint to = at(t.rise, 2 * t.rise.meanTime - meet);
        s.SelectPen(view.Tools.ProgramDotPen);
        s.MoveTo(from.x, from.y);
        s.LineTo(m.x, m.y);
        s.LineTo(to.x, to.y);
        s.SelectPen(view.Tools.ProgramWidePen);
        s.MoveTo(m.x, m.y - tick);
        s.LineTo(m.x, m.y + tick + 1);
    }
    s.SelectPen(view.Tools.ProgramWidePen);
    for (const OhmicDrop& d : a.drops) {
        if (!d.found) continue;
        const int x = map.X(d.time, 0);
        const int y0 = map.Y(d.potential), y1 = map.Y(d.potential + d.drop);
        s.MoveTo(x, y0);
        s.LineTo(x, y1);
        for (int y : {y0, y1}) {
            s.MoveTo(x - tick / 2, y);
            s.LineTo(x + tick / 2 + 1, y);
        }
    }
    s.SelectPen(view.Tools.DataPen);
    s.MoveTo(view.LastPlotted.x, view.LastPlotted.y);
}

// Which line is which, once there are overlays: a box in the frame's upper
// left corner, a row for the current measurement and one for each overlay
// (its colour, its file's name, and its shift or why it has none).
void DrawOverlayLegend(const GraphViewState& view, const Document& doc, Surface& s,
                       const OverlayShiftList& shifts) {
    if (doc.Overlays.empty()) return;
    std::vector<std::pair<Colour, std::string>> rows;
    std::string current = "this measurement";
    if (!doc.Untitled && !doc.FileName.empty()) {
        const std::size_t slash = doc.FileName.find_last_of('/');
        current = slash == std::string::npos ? doc.FileName : doc.FileName.substr(slash + 1);
    }
    rows.emplace_back(doc.Config.Graph.DataLineColour, current);
    for (std::size_t k = 0; k < doc.Overlays.size(); ++k) {
        const Overlay& o = doc.Overlays[k];
        std::string text = o.name;
        if (Utf8CharCount(text) > OverlayLegendChars)
            text = FirstUtf8Chars(text, OverlayLegendChars - 1) + "\xE2\x80\xA6";
        if (doc.OverlayAlignEdge > 0 && !VersusCurrent(doc)) {
            const std::optional<double>& shift = shifts[k];
            char note[48];
            if (!shift)
                std::snprintf(note, sizeof note, " (no edge %d: at t = 0)", doc.OverlayAlignEdge);
            else
                std::snprintf(note, sizeof note, " (%+.4g s)", *shift == 0 ? 0.0 : *shift);
            text += note;
        }
        rows.emplace_back(o.colour, text);
    }
    s.SelectFont(FontSpec{});
    const int line = s.LineHeight(), sample = 18, gap = 6;
    int width = 0;
    for (const auto& row : rows)
        width = std::max(width, s.TextExtent(row.second).width);
    const int left = view.PlotRect.Left + gap, top = view.PlotRect.Top + gap;
    const PixelRect box{left, top, left + gap + sample + gap + width + gap,
                        top + gap / 2 + int(rows.size()) * line + gap / 2};
    s.SelectPen(view.Tools.BlackPen);
    s.SelectBrush(view.Tools.BackgroundBrush);
    s.Rectangle(box);
    s.SetBackgroundMode(BackgroundMode::Transparent);
    s.SetTextColour(view.System.windowText);
    TextFormat f;
    f.singleLine = true;
    f.clip = true;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int y = top + gap / 2 + int(k) * line;
        s.SelectPen(Pen{PenStyle::Solid, 2, rows[k].first});
        s.MoveTo(left + gap, y + line / 2);
        s.LineTo(left + gap + sample, y + line / 2);
        s.DrawText({left + gap + sample + gap, y, box.right - gap / 2, y + line}, rows[k].second,
                   f);
    }
    s.SetBackgroundMode(BackgroundMode::Opaque);
    s.SelectPen(view.Tools.DataPen);
    s.MoveTo(view.LastPlotted.x, view.LastPlotted.y);
}

// The base drew over the read-out crosses and the zoom band.
void ForgetCrosses(GraphViewState& view) {
    // Crosses and band are removed by inverting them again; a flag still set after the base was
    // redrawn would make that removal draw a stray one.
    view.ZoomBandShown = false;
    view.FirstCross = {-1, -1};
    view.SecondCross = {-1, -1};
    view.FirstCrossShown = false;
    view.SecondCrossShown = false;
}

} // namespace

std::int64_t RoundWide(double value) {
    return RoundHalfAway(value);
}

int RoundClamped(double value) {
    return int(ClampCoordinate(RoundHalfAway(value)));
}

// Goes through the same PointMapper as the data line, so a cross lands on the pixel of the plotted
// point.
int MapX(const GraphViewState& view, const Document& doc, double time, double current) {
    return PointMapper(view, doc).X(time, current);
}

// Uses the time axis whatever the display, while XScale belongs to the axis shown; the result is
// meaningful in the time display.
int MapProgramX(const GraphViewState& view, const Document& doc, double time) {
    return int(ClampCoordinate(view.PlotRect.Left +
                               RoundHalfAway((time - doc.TimeAxis.Min) * view.XScale)));
}

int MapPotential(const GraphViewState& view, const Document& doc, double potential) {
    return PointMapper(view, doc).Y(potential);
}

int MapCurrent(const GraphViewState& view, const Document& doc, double current) {
    return int(ClampCoordinate(view.PlotRect.Bottom -
                               RoundHalfAway((current - doc.CurrentAxis.Min) * view.CurrentScale)));
}

void CreateGraphTools(GraphViewState& view, const GraphStyle& style) {
    GraphTools& t = view.Tools;
    t.BackgroundBrush = Brush{style.BackgroundColour, false};
    t.FaceBrush = Brush{view.System.buttonFace, false};
    t.BlackPen = Pen{PenStyle::Solid, 1, MakeColour(0, 0, 0)};
    t.ProgramPen = Pen{PenStyle::Solid, 1, style.ProgramLineColour};
    t.ProgramDotPen = Pen{PenStyle::Dotted, 1, style.ProgramLineColour};
    t.ProgramDotPen2 = Pen{PenStyle::Dotted, 1, style.ProgramLineColour};
    t.ProgramWidePen = Pen{PenStyle::Solid, 2, style.ProgramLineColour};
    t.MarkPen = Pen{PenStyleFromNumber(style.MarkType), 1, style.MarkLineColour};
    t.DataPen = Pen{PenStyle::Solid, 1, style.DataLineColour};
    t.Created = true;
}

// Also clears Created, so the next base drawing makes the tools anew from the style of that
// moment.
void DeleteGraphTools(GraphViewState& view) {
    view.Tools = GraphTools{};
}

void LayoutPlotRect(GraphViewState& view, int clientWidth, int clientHeight) {
    // The subtraction is done in 64 bits so that extreme sizes cannot overflow. A client area of
    // 800 x 600 gives right 740 and bottom 575; a width of 120 would give 60 and is raised to 100.
    const std::int64_t right = std::max<std::int64_t>(std::int64_t(clientWidth) - 60, 100);
    const std::int64_t bottom = std::max<std::int64_t>(std::int64_t(clientHeight) - 25, 80);
    view.PlotRect.Left = 70;
    view.PlotRect.Top = 70;
    view.PlotRect.Right = std::int16_t(std::min<std::int64_t>(right, CoordinateLimit));
    view.PlotRect.Bottom = std::int16_t(std::min<std::int64_t>(bottom, CoordinateLimit));
}

GraphFrame WindowGraphFrame(const PlotRectangle& plot) {
    GraphFrame frame;
    frame.plot = plot.ToPixelRect();
    frame.labelWidth = 60;
    frame.labelHeight = 20;
    frame.labelsLeft = 0;
    frame.strip = {480, 22, 1300, 47};
    return frame;
}

void DrawGraphBase(GraphViewState& view, const Document& doc, Surface& surface,
                   const GraphFrame& frame) {
    const OverlayShiftList shifts = OverlayShifts(doc);
    DrawBase(view, doc, surface, frame, StepsToPaint(doc, false).get(), shifts);
    DrawOverlayLegend(view, doc, surface, shifts);
    ForgetCrosses(view);
}

void PaintGraph(GraphViewState& view, const Document& doc, Surface& surface,
                const GraphFrame& frame) {
    {
        SurfaceBatch batch(surface);
        view.FirstPointPending = true;
        const std::unique_ptr<PaintedSteps> steps = StepsToPaint(doc, true);
        const OverlayShiftList shifts = OverlayShifts(doc);
        DrawBase(view, doc, surface, frame, steps.get(), shifts);
        surface.SetClipRect(view.PlotRect.ToPixelRect());
        surface.SelectPen(view.Tools.DataPen);
        const PointMapper map(view, doc, surface);
        for (const MeasuredPoint& p : doc.Data)
            PlotOne(view, map, surface, p.Time, p.Current, p.Potential);
        DrawStepEnds(view, steps.get(), surface, map);
        DrawAnalysisMarks(view, doc, surface, map);
        DrawOverlayLegend(view, doc, surface, shifts);
    }
    ForgetCrosses(view);
}

void GraphView::DrawGraphBase() {
    {
        // The inner scope gives the surface back before GraphRedrawn tells the host that the
        // drawing is over.
        auto surface = host_.AcquireWindowSurface();
        if (surface) {
            orvanex::DrawGraphBase(state_, doc_, *surface, Frame());
        } else {
            ComputeScales(state_, doc_); // the run and the mouse still need them
            ForgetCrosses(state_);
        }
    }
    host_.GraphRedrawn();
}

void PlotPoint(GraphViewState& view, const Document& doc, Surface& surface, double time,
               double current, double potential) {
    PlotOne(view, PointMapper(view, doc, surface), surface, time, current, potential);
}

StepEndMarks::StepEndMarks() = default;
StepEndMarks::~StepEndMarks() = default;

void StepEndMarks::Begin(const Document& doc) {
    tracker_.reset();
    program_.reset();
    taken_ = 0;
    if (!MayEndOnPotential(doc.Current.ProgramText.str())) return;
    program_ = std::make_unique<ExtendedProgram>(StepsOf(doc));
    if (program_->extended)
        tracker_ = std::make_unique<StepTracker>(*program_);
    else
        program_.reset();
}

void StepEndMarks::Take(GraphViewState& view, const Document& doc, Surface& surface, double time,
                        double potential) {
    if (!tracker_) return;
    const std::size_t before = tracker_->Ends().size();
    tracker_->Take(taken_++, time, potential);
    if (tracker_->Ends().size() > before && !VersusCurrent(doc))
        DrawStepEnds(view, PointMapper(view, doc), surface, tracker_->Ends(), before);
}

} // namespace orvanex
