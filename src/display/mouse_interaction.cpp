/*
 * Turns mouse and key events into read-outs of measured points, slope fits between two of them,
 * and zoomed axes. Events enter by OnMouse or OnKey; pixels are mapped back to axis values to find
 * a point, or to fractions of an axis for a zoom. Crosses and band are drawn by inversion, so the
 * flags in GraphViewState must match what is on the picture: old marks come off before their
 * pixels are overwritten. GestureState keeps the point indices and the dragged band between
 * events. A zoom writes new axis texts into the document, parses them and repaints.
 */
#include "display/mouse_interaction.h"

#include "display/axis_dialogs.h"
#include "model/current_program.h"
#include "platform/status_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace orvanex {

namespace {

// The longest text an axis field holds.
constexpr std::size_t AxisTextChars = 20;

// Decides what the horizontal axis carries: it selects the search window for a click and the axis
// a zoom changes, and it switches off the Ctrl fit, which needs time along x.
bool VersusCurrent(const Document& doc) {
    return doc.DisplayMode == DisplayPotentialCurrent;
}

// The band's moving corner may lie left of or above its start. A band 200, 150, 120, 90 becomes
// 120, 90, 200, 150.
PixelRect Normalised(const PixelRect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// Inverting drawing inside the frame, for crosses and the band.
void PrepareInversion(Surface& s, const PlotRectangle& plot) {
    s.SetDrawMode(DrawMode::Invert);
    // The clip cuts a cross near the frame's edge the same way each time it is drawn, so the
    // second drawing restores exactly the pixels the first one changed.
    s.SetClipRect(plot.ToPixelRect());
    s.SelectPen(Pen{});
}

// Each stroke leaves out its end pixel, so the centre is inverted twice.
void DrawCross(Surface& s, PixelPoint c) {
    s.MoveTo(c.x - 10, c.y);
    s.LineTo(c.x + 10, c.y);
    s.MoveTo(c.x, c.y + 10);
    s.LineTo(c.x, c.y - 10);
}

PixelPoint CrossAt(const GraphViewState& view, const Document& doc, const MeasuredPoint& p) {
    return {MapX(view, doc, p.Time, p.Current), MapPotential(view, doc, p.Potential)};
}

} // namespace

int FindNearestPoint(const Document& doc, const PlotRectangle& plot, int x, int y) {
    const double L = plot.Left, T = plot.Top, R = plot.Right, B = plot.Bottom;
    const AxisRange &time = doc.TimeAxis, &current = doc.CurrentAxis,
                    &potential = doc.PotentialAxis;
    // Inverse of the linear axis mapping: with a frame from 70 to 570 and an axis of 0 to 100 s, x
    // = 320 gives 0 + 250 * 100 / 500 = 50 s. The frame must have a width and a height, or this
    // divides by zero.
    const double tm = time.Min + (x - L) * (time.Max - time.Min) / (R - L);
    const double cm = current.Min + (x - L) * (current.Max - current.Min) / (R - L);
    // Pixels count downwards while potentials grow upwards, so the distance is taken from the
    // bottom edge.
    const double pm = potential.Min + (B - y) * (potential.Max - potential.Min) / (B - T);
    const bool vsCurrent = VersusCurrent(doc);
    const double period = doc.Current.Period;
    const double currentWindow = current.Magnitude / 100;

    // The fallback when no point lies in the window. Without data it would be -1, which is no
    // index, so callers check for data first.
    int best = int(doc.Data.size()) - 1;
    double bestDistance = 1E30;
    const int count = int(doc.Data.size());
    for (int n = 0; n < count; ++n) {
        const MeasuredPoint& p = doc.Data[std::size_t(n)];
        const bool candidate =
            vsCurrent ? std::fabs(p.Current - cm) < currentWindow : std::fabs(p.Time - tm) < period;
        if (!candidate) continue;
        const double distance = std::fabs(p.Potential - pm);
        // Strictly less, so of two points equally far from the mouse the earlier one stays.
        if (distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

LineFit FitLine(const Points& points, int i1, int i2) {
    LineFit fit;
    const int last = int(points.size()) - 1;
    if (last < 0) return fit;
    // Order and range are settled here: with 5 points, the indices 9 and 2 become lo = 2 and hi =
    // 4, so n = 3.
    const int lo = std::clamp(std::min(i1, i2), 0, last);
    const int hi = std::clamp(std::max(i1, i2), 0, last);
    const double n = hi - lo + 1;

    // Closed form on the points shifted to the first one: late times (large
    // x) lose no digits, and one pass over the points does.
    const double firstTime = points[std::size_t(lo)].Time;
    const double firstPotential = points[std::size_t(lo)].Potential;
    bool oneTime = true;
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (int k = lo; k <= hi; ++k) {
        const double dt = points[std::size_t(k)].Time - firstTime;
        const double dp = points[std::size_t(k)].Potential - firstPotential;
        st += dt;
        sp += dp;
        stt += dt * dt;
        stp += dt * dp;
        oneTime = oneTime && dt == 0;
    }
    // The means are set before the tests for a slope, so they hold even when the fit stays
    // unsolved.
    fit.meanPotential = firstPotential + sp / n;
    fit.meanTime = firstTime + st / n;
    // Points at one time have no slope, though rounding can leave the
    // spread a hair away from zero that would show an absurd one.
    if (oneTime) return fit;

    // Example: 0.1, 0.2, 0.3 V at 10, 11, 12 s give st = 3, sp = 0.3, stt = 5, stp = 0.5. Then sxx
    // = 5 - 9 / 3 = 2, sxy = 0.5 - 0.9 / 3 = 0.2, and the slope is 0.1 V/s.
    const double sxx = stt - st * st / n;
    const double sxy = stp - st * sp / n;
    // Written as a negation so that a NaN spread is turned away too.
    if (!(sxx > 0)) return fit;
    fit.slope = sxy / sxx;
    fit.solved = std::isfinite(fit.slope);
    return fit;
}

std::string SlopeText(const LineFit& fit) {
    // Fixed units, whatever the axes show.
    return FormatFixed(fit.slope * 1000, 2) + " mV/s   " +
           FormatFixed(fit.meanPotential * 1000, 1) + " mV   " + FormatFixed(fit.meanTime, 2) +
           " s";
}

std::string SlopeDetailText(const LineStats& fit) {
    char error[32];
    std::snprintf(error, sizeof error, "%.2g", fit.slopeError * 1000);
    // A line through two points leaves no residual to estimate an error from.
    std::string text = fit.n > 2 ? "Standard error " + std::string(error) + " mV/s   "
                                 : "No standard error through two points   ";
    // The two escaped bytes are the superscript two in UTF-8; the space after them ends the hex
    // escape.
    return text + "R\xC2\xB2 " + FormatFixed(fit.rSquared, 5) + "   N " + std::to_string(fit.n);
}

bool ZoomAxisTexts(UnitFamily family, const AxisRange& axis, double from, double to,
                   AxisTexts& out) {
    const double span = axis.Max - axis.Min;
    // On an axis from 0 to 10, the fractions 0.25 and 0.5 give the limits 2.5 and 5.
    const double newMin = axis.Min + from * span;
    const double newMax = axis.Min + to * span;
    if (!std::isfinite(newMin) || !std::isfinite(newMax) || axis.UnitFactor == 0) return false;
    // Texts that read back as equal limits would leave the axis as it was
    // under labels that say otherwise: write more decimals instead.
    for (int decimals = axis.Decimals;; ++decimals) {
        // Both limits are divided by the same factor, since the unit written after the maximum
        // holds for both. Limits 2.51 and 2.54 read "2.5" twice at one decimal and differ only at
        // two.
        AxisTexts texts{FormatFixed(newMin / axis.UnitFactor, decimals),
                        FormatFixed(newMax / axis.UnitFactor, decimals) + " " + axis.UnitName};
        // This also ends the loop: each pass adds a decimal, so the texts outgrow the field sooner
        // or later.
        if (texts.Min.size() > AxisTextChars || texts.Max.size() > AxisTextChars) return false;
        AxisRange parsed;
        // The parsed range serves only as a test; `out` is written on success alone.
        if (ParseAxis(family, texts.Min, texts.Max, parsed)) {
            out = std::move(texts);
            return true;
        }
    }
}

void GraphGestures::OnMouse(const MouseEvent& e) {
    switch (e.kind) {
    case MouseEvent::LeftDown:
        LeftButtonDown(e.x, e.y, e.controlHeld);
        break;
    case MouseEvent::LeftDoubleClick:
        LeftDoubleClick(e.x, e.y);
        break;
    case MouseEvent::RightDown:
        RightButtonDown(e.x, e.y);
        break;
    case MouseEvent::Move:
        MouseMove(e.x, e.y, e.rightHeld);
        break;
    case MouseEvent::RightUp:
        RightButtonUp(e.x, e.y);
        break;
    }
}

void GraphGestures::LeftButtonDown(int x, int y, bool controlHeld) {
    const PlotRectangle& p = view_.PlotRect;
    // FindNearestPoint needs at least one point.
    if (doc_.Data.empty()) return;
    if (!(p.Left < x && x < p.Right && p.Top < y && y < p.Bottom)) return;
    // Ctrl needs a first cross on the picture to fit from; otherwise the click counts as a plain
    // one and sets the first cross.
    if (!VersusCurrent(doc_) && controlHeld && view_.FirstCrossShown) {
        state_.SecondCrossIndex = FindNearestPoint(doc_, p, x, y);
        FitSlope(state_.FirstCrossIndex, state_.SecondCrossIndex);
        return;
    }
    ShowFirstReadout(FindNearestPoint(doc_, p, x, y));
}

void GraphGestures::ShowFirstReadout(int index) {
    const MeasuredPoint& point = doc_.Data[std::size_t(index)];
    bool drawn = false;
    if (auto surface = host_.AcquireWindowSurface()) {
        SurfaceBatch batch(*surface);
        PrepareInversion(*surface, view_.PlotRect);
        // Drawing the old crosses again removes them. This must come before FirstCross is
        // overwritten, or their pixels would be lost and the marks would stay.
        if (view_.FirstCrossShown) DrawCross(*surface, view_.FirstCross);
        if (view_.SecondCrossShown) DrawCross(*surface, view_.SecondCross);
        view_.FirstCross = CrossAt(view_, doc_, point);
        DrawCross(*surface, view_.FirstCross);
        drawn = true;
    }
    // The index and a copy of the point are kept even when no surface was there to draw on, so the
    // keys can go on from them.
    state_.FirstCrossIndex = index;
    state_.FirstCrossKept = true;
    state_.FirstCrossPoint = point;
    state_.SecondCrossKept = false;
    host_.SetStatusText(ids::FieldTime, FormatQuantity(point.Time, doc_.TimeAxis, true));
    host_.SetStatusText(ids::FieldCurrent, FormatQuantity(point.Current, doc_.CurrentAxis, true));
    host_.SetStatusText(ids::FieldPotential,
                        FormatQuantity(point.Potential, doc_.PotentialAxis, true));
    host_.SetStatusText(ids::FieldIndex, std::to_string(index));
    // The old slope belonged to a pair of crosses that no longer exists.
    host_.SetStatusText(ids::FieldLastReadout, "");
    // Only what is on the picture may be removed by drawing it again.
    view_.FirstCrossShown = drawn;
    view_.SecondCrossShown = false;
}

void GraphGestures::FitSlope(int i1, int i2) {
    const MeasuredPoint& point = doc_.Data[std::size_t(i2)];
    bool drawn = false;
    if (auto surface = host_.AcquireWindowSurface()) {
        SurfaceBatch batch(*surface);
        PrepareInversion(*surface, view_.PlotRect);
        // Only the second cross moves; the first stays on the picture as the start of the fit.
        if (view_.SecondCrossShown) DrawCross(*surface, view_.SecondCross);
        // The callers here come only from the time display, so x is mapped by time alone.
        view_.SecondCross = {MapProgramX(view_, doc_, point.Time),
                             MapPotential(view_, doc_, point.Potential)};
        DrawCross(*surface, view_.SecondCross);
        drawn = true;
    }
    // The second cross's time goes into the current field on purpose: the
    // time field keeps the first cross's time, so both ends of the fit show.
    host_.SetStatusText(ids::FieldCurrent, FormatQuantity(point.Time, doc_.TimeAxis, true));
    host_.SetStatusText(ids::FieldPotential,
                        FormatQuantity(point.Potential, doc_.PotentialAxis, true));
    host_.SetStatusText(ids::FieldIndex, std::to_string(i2));
    view_.SecondCrossShown = drawn;
    state_.SecondCrossIndex = i2;
    state_.SecondCrossKept = true;
    state_.SecondCrossPoint = point;
    // One point makes no line: the cross and the fields are up to date, and the last read-out
    // stays as it was.
    if (i1 == i2) return;
    const LineFit fit = FitLine(doc_.Data, i1, i2);
    // No slope through points at one time: no old one either.
    host_.SetStatusText(ids::FieldLastReadout, fit.solved ? SlopeText(fit) : "");
    // FitLine orders its indices itself; for FitLineStats they are put in order here, before the
    // conversion to unsigned.
    if (fit.solved)
        host_.SetStatusDetail(ids::FieldLastReadout,
                              SlopeDetailText(FitLineStats(doc_.Data, std::size_t(std::min(i1, i2)),
                                                           std::size_t(std::max(i1, i2)))));
}

// The sign is tested before the conversion to an unsigned index. Comparing the point itself
// notices data that were replaced by others of the same or greater length, while points appended
// behind it do no harm.
bool GraphGestures::StillAt(int index, const MeasuredPoint& point) const {
    return index >= 0 && std::size_t(index) < doc_.Data.size() &&
           doc_.Data[std::size_t(index)] == point;
}

void GraphGestures::OnKey(const KeyEvent& event) {
    if (!state_.FirstCrossKept || !StillAt(state_.FirstCrossIndex, state_.FirstCrossPoint)) return;
    const int last = int(doc_.Data.size()) - 1;
    const int first = state_.FirstCrossIndex;
    // A redraw (a resize, say) took the crosses off the picture.
    const bool redrawn = !view_.FirstCrossShown;
    const int step = event.kind == KeyEvent::Left ? -1 : 1;
    if (event.controlHeld && !VersusCurrent(doc_)) {
        // Read before ShowFirstReadout below, which clears SecondCrossKept.
        const bool second =
            state_.SecondCrossKept && StillAt(state_.SecondCrossIndex, state_.SecondCrossPoint);
        // Without a second cross the step starts at the first: with the first on point 5, Ctrl +
        // Right puts the second on 6.
        const int from = second ? state_.SecondCrossIndex : first;
        const int to = std::clamp(from + step, 0, last);
        if (redrawn) ShowFirstReadout(first);
        // At either end of the data the clamp leaves nothing to move, but after a redraw a second
        // cross that was there still has to be drawn again.
        if (to == from && !(redrawn && second)) return;
        state_.SecondCrossIndex = to;
        FitSlope(first, to);
        return;
    }
    const int to = std::clamp(first + step, 0, last);
    // At the first point, Left gives 0 again and nothing is done, unless a redraw took the cross
    // away; then it is shown again.
    if (to != first || redrawn) ShowFirstReadout(to);
}

void GraphGestures::LeftDoubleClick(int x, int y) {
    // The regions of the click as the frame was when it came.
    const PlotRectangle p = view_.PlotRect;
    const bool vsCurrent = VersusCurrent(doc_);
    const bool across = p.Top <= y && y <= p.Bottom;
    const bool along = p.Left <= x && x <= p.Right;
    const bool leftOf = x < p.Left && across;
    const bool under = along && y >= p.Bottom;
    // The right side has an axis of its own only in the time display; against current, that axis
    // lies under the frame.
    const bool rightOf = !vsCurrent && x >= p.Right && across;
    const bool inside = along && across;

    DialogHost& dialogs = host_.Dialogs();
    if (leftOf) EditRecordAxis(dialogs, doc_, UnitFamily::Potential);
    if (under) EditRecordAxis(dialogs, doc_, vsCurrent ? UnitFamily::Current : UnitFamily::Time);
    if (rightOf) EditRecordAxis(dialogs, doc_, UnitFamily::Current);
    if (inside) RestoreZoom(zoom_, doc_);
    // Storing and repainting follow every double click, whichever region it hit.
    StoreCurrentMethod(doc_);
    host_.RepaintNow();
}

// A toggle: the same call draws the band or removes it, and the flag flips with it. ZoomRect must
// not change between the two calls. Without a surface neither picture nor flag changes.
void GraphGestures::InvertBand() {
    auto surface = host_.AcquireWindowSurface();
    if (!surface) return;
    SurfaceBatch batch(*surface);
    PrepareInversion(*surface, view_.PlotRect);
    surface->InvertRect(Normalised(state_.ZoomRect));
    view_.ZoomBandShown = !view_.ZoomBandShown;
}

void GraphGestures::RightButtonDown(int x, int y) {
    // A drag whose release never came leaves no band behind.
    if (view_.ZoomBandShown) InvertBand();
    const PlotRectangle& p = view_.PlotRect;
    // A press outside the frame starts the band on its edge: with Left = 70, x = 20 becomes 70.
    const int cx = std::clamp(x, int(p.Left), int(p.Right));
    const int cy = std::clamp(y, int(p.Top), int(p.Bottom));
    state_.ZoomRect = {cx, cy, cx, cy};
    state_.ZoomDragging = true;
    // The toggle below must count as drawing the new band.
    view_.ZoomBandShown = false;
    InvertBand();
}

void GraphGestures::MoveBandCorner(int x, int y) {
    const PlotRectangle& p = view_.PlotRect;
    const int cx = std::clamp(x, int(p.Left), int(p.Right));
    const int cy = std::clamp(y, int(p.Top), int(p.Bottom));
    PixelRect& band = state_.ZoomRect;
    // An unmoved corner needs no drawing, but only while the band shows: after a redraw took it
    // away, it has to be drawn even at the same place.
    if (view_.ZoomBandShown && cx == band.right && cy == band.bottom) return;
    auto surface = host_.AcquireWindowSurface();
    if (!surface) {
        // The corner follows even without a surface, because the release computes the zoom from
        // ZoomRect.
        band.right = cx;
        band.bottom = cy;
        return;
    }
    // Old band off and new band on in one update of the screen.
    SurfaceBatch batch(*surface);
    PrepareInversion(*surface, p);
    // Needs the old corner, so it comes before the assignment.
    if (view_.ZoomBandShown) surface->InvertRect(Normalised(band));
    band.right = cx;
    band.bottom = cy;
    surface->InvertRect(Normalised(band));
    view_.ZoomBandShown = true;
}

void GraphGestures::MouseMove(int x, int y, bool rightHeld) {
    if (!state_.ZoomDragging) return;
    if (!rightHeld) {
        // The release went elsewhere: the drag is over without a zoom.
        state_.ZoomDragging = false;
        if (view_.ZoomBandShown) InvertBand();
        return;
    }
    MoveBandCorner(x, y);
}

bool GraphGestures::ComputeZoomTexts() {
    const PlotRectangle& p = view_.PlotRect;
    const PixelRect& z = state_.ZoomRect;
    const double L = p.Left, T = p.Top, R = p.Right, B = p.Bottom;
    const bool vsCurrent = VersusCurrent(doc_);
    // Starts from the texts of all three axes, so the one the zoom does not touch keeps its own:
    // current in the time display, time in the other.
    RecordAxisTexts texts = AxisTextsOf(doc_.Current);
    const bool horizontal =
        ZoomAxisTexts(vsCurrent ? UnitFamily::Current : UnitFamily::Time,
                      vsCurrent ? doc_.CurrentAxis : doc_.TimeAxis, (z.left - L) / (R - L),
                      (z.right - L) / (R - L), texts[vsCurrent ? 2 : 0]);
    // Fractions count from the bottom, where the minimum lies: in a frame from 70 to 470, a band
    // from 170 to 370 gives 0.25 and 0.75.
    const bool vertical = ZoomAxisTexts(UnitFamily::Potential, doc_.PotentialAxis,
                                        (B - z.bottom) / (B - T), (B - z.top) / (B - T), texts[1]);
    // Both directions must succeed before ZoomNewTexts is written; a zoom of one axis alone is not
    // done.
    if (!horizontal || !vertical) return false;
    state_.ZoomNewTexts = texts;
    return true;
}

void GraphGestures::RightButtonUp(int x, int y) {
    if (!state_.ZoomDragging) return;
    // Where the button came up is the band's last corner.
    MoveBandCorner(x, y);
    state_.ZoomDragging = false;
    const PixelRect& z = state_.ZoomRect;
    // A right click without a drag ends here, as does a band with no width or no height, before
    // any texts are computed.
    if (z.left == z.right || z.top == z.bottom || !ComputeZoomTexts()) {
        // Nothing to zoom to; the band goes, and the picture stays.
        if (view_.ZoomBandShown) InvertBand();
        return;
    }
    // The order matters: the base is taken while doc_.Current still holds the texts from before
    // this zoom, and the axes are parsed once the new ones are in. A double click inside the frame
    // hands the same zoom_ to RestoreZoom.
    SaveZoomBase(zoom_, doc_.Current);
    SetAxisTexts(doc_.Current, state_.ZoomNewTexts);
    ParseAxes(doc_);
    host_.RepaintNow(); // also takes the band away
}

} // namespace orvanex
