/*
 * Finds the times at which the steps of a run change and subtracts them to get each overlay's time
 * shift; it also picks colours and fills in new overlays. StepEdgeTimes expands the program into
 * steps and passes the points through a StepTracker, which decides where one step gives way to the
 * next. A run without points is planned with ScheduleSteps first. Nothing is stored, so the edges
 * are worked out again on each call.
 */
#include "model/overlays.h"

#include "model/program_steps.h"
#include "model/units.h"

#include <algorithm>
#include <limits>

namespace orvanex {

namespace {

// Red lies in the lowest byte. Nothing is masked, so each part must be 0 to 255.
constexpr Colour Rgb(int r, int g, int b) {
    return Colour(r) | (Colour(g) << 8) | (Colour(b) << 16);
}

// The step each point belongs to, and the time each new step began.
std::vector<double> EdgesOf(const ExtendedProgram& program, const Points& points) {
    StepTracker tracker(program);
    tracker.Reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        tracker.Take(k, points[k].Time, points[k].Potential);
    const std::vector<std::size_t>& steps = tracker.PointSteps();
    std::vector<double> edges;
    // PointSteps has one entry per point, so both index alike. A step without points gives no
    // edge, as no point carries its number.
    for (std::size_t k = 1; k < points.size(); ++k)
        if (steps[k] != steps[k - 1]) edges.push_back(points[k].Time);
    return edges;
}

} // namespace

const Colour OverlayPalette[MaxOverlays] = {
    Rgb(0, 140, 0),   Rgb(230, 120, 0),   Rgb(170, 0, 170), Rgb(0, 150, 160),
    Rgb(130, 80, 20), Rgb(110, 110, 110), Rgb(150, 150, 0), Rgb(90, 40, 190),
};

Colour NextOverlayColour(const Document& doc) {
    for (Colour c : OverlayPalette)
        if (std::none_of(doc.Overlays.begin(), doc.Overlays.end(),
                         [c](const Overlay& o) { return o.colour == c; }))
            return c;
    return OverlayPalette[0];
}

std::vector<double> StepEdgeTimes(const MethodRecord& record, const Points& points) {
    AxisRange current = DefaultCurrentAxis(), potential = DefaultPotentialAxis();
    ParseCurrentAxis(record.CurrentMinText.str(), record.CurrentMaxText.str(), current);
    ParsePotentialAxis(record.PotentialMinText.str(), record.PotentialMaxText.str(), potential);
    const ExtendedProgram program =
        ExpandProgram(record.ProgramText.str(), record.Period, potential.UnitFactor);
    if (!points.empty()) return EdgesOf(program, points);
    // Not measured yet: every step as long as planned (no potential ends it).
    Points plan;
    ScheduleSteps(program, 0, 0, record.Period, current.UnitFactor, plan);
    // Planned points have potential 0, which would meet a limit such as UNTIL(<0.5) at once.
    // Comparisons with NaN are false, so each step runs its full length.
    for (MeasuredPoint& p : plan)
        p.Potential = std::numeric_limits<double>::quiet_NaN();
    return EdgesOf(program, plan);
}

namespace {

std::optional<double> ShiftOnto(const std::vector<double>& mine, int n, const Overlay& overlay) {
    const std::vector<double> theirs = StepEdgeTimes(overlay.record, overlay.points);
    if (std::size_t(n) > mine.size() || std::size_t(n) > theirs.size()) return std::nullopt;
    // Edges count from 1, and the callers make sure n is positive. An edge at 12 s here and at 10
    // s in the overlay gives a shift of 2 s.
    return mine[std::size_t(n) - 1] - theirs[std::size_t(n) - 1];
}

} // namespace

std::optional<double> OverlayShift(const Document& doc, const Overlay& overlay) {
    if (doc.OverlayAlignEdge <= 0) return 0.0;
    return ShiftOnto(StepEdgeTimes(doc.Current, doc.Data), doc.OverlayAlignEdge, overlay);
}

std::vector<std::optional<double>> OverlayShifts(const Document& doc) {
    // Filled with 0 and not left empty, because empty means that the edge does not exist.
    std::vector<std::optional<double>> shifts(doc.Overlays.size(), 0.0);
    if (doc.OverlayAlignEdge <= 0 || doc.Overlays.empty()) return shifts;
    const std::vector<double> mine = StepEdgeTimes(doc.Current, doc.Data);
    for (std::size_t k = 0; k < doc.Overlays.size(); ++k)
        shifts[k] = ShiftOnto(mine, doc.OverlayAlignEdge, doc.Overlays[k]);
    return shifts;
}

Overlay MakeOverlay(const std::string& path, const MethodRecord& record, Points points,
                    Colour colour) {
    Overlay o;
    // Without a "/" the whole path is the name.
    const std::size_t slash = path.find_last_of('/');
    o.name = slash == std::string::npos ? path : path.substr(slash + 1);
    o.path = path;
    o.record = record;
    o.points = std::move(points);
    o.colour = colour;
    return o;
}

} // namespace orvanex
