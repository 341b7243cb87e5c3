#pragma once
// The graph's mouse gestures: the read-out of the point nearest to a left
// click, the slope between two read-outs (Ctrl + left click), the zoom to a
// band dragged with the right button, and the double clicks that open an
// axis dialog or undo the zoom; and the cursor keys that step a read-out
// from point to point. Crosses and the band are drawn by inverting pixels,
// so that drawing them again removes them without a repaint; every full
// redraw of the graph forgets them (GraphViewState).

#include "display/graph_view.h"
#include "display/zoom_state.h"
#include "model/analysis.h"
#include "model/record.h"
#include "model/units.h"
#include "platform/dialog_host.h"
#include "platform/window_framework.h"

#include <array>
#include <memory>
#include <string>

namespace orvanex {

// What the gestures need from the main window.
class GestureHost {
public:
    virtual ~GestureHost() = default;
    // The window's surface, held only while one gesture draws.
    virtual std::unique_ptr<Surface> AcquireWindowSurface() = 0;
    virtual void SetStatusText(int fieldId, const std::string& text) = 0;
    // The line of detail under a field (WindowFramework::SetStatusDetail).
    virtual void SetStatusDetail(int /*fieldId*/, const std::string& /*text*/) {}
    // Where the axis dialogs of a double click run.
    virtual DialogHost& Dialogs() = 0;
    // The immediate full redraw; it forgets crosses and band.
    virtual void RepaintNow() = 0;
};

// The gestures' own state; the crosses' pixels and whether they show are in
// GraphViewState, which every redraw resets.
struct GestureState {
    int FirstCrossIndex = 0; // into Points
    int SecondCrossIndex = 0;
    // The points under the crosses, kept across redraws so that the keys go
    // on from them; once other data hold other points there, they are gone.
    bool FirstCrossKept = false;
    bool SecondCrossKept = false;
    MeasuredPoint FirstCrossPoint{};
    MeasuredPoint SecondCrossPoint{};
    // left, top: the corner where the drag began; right, bottom: the moving one.
    PixelRect ZoomRect{};
    bool ZoomDragging = false;
    // Time, potential, current: the texts a zoom writes.
    RecordAxisTexts ZoomNewTexts{};
};

// The point of doc.Data nearest to the mouse at (x, y): among the points
// within one period of the mouse's time (display 404) or within 1 % of the
// current axis's magnitude of its current (display 405), the first nearest
// in potential; the last point when none is that near. Data must not be
// empty.
int FindNearestPoint(const Document& doc, const PlotRectangle& plot, int x, int y);

// The least-squares line potential = slope * time + b through the points
// i1..i2 (either order, both inclusive).
struct LineFit {
    bool solved = false;      // false: all the points lie at one time
    double slope = 0;         // V/s
    double meanTime = 0;      // s
    double meanPotential = 0; // V
};
LineFit FitLine(const Points& points, int i1, int i2);
// "10.00 mV/s   110.0 mV   2.00 s": slope, mean potential, mean time.
std::string SlopeText(const LineFit& fit);
// "Standard error 0.12 mV/s   R² 0.99871   N 41": the fit's detail line.
std::string SlopeDetailText(const LineStats& fit);

// The texts of an axis zoomed to the fractions `from` and `to` of its span
// (0 the axis's minimum, 1 its maximum): the minimum without unit, the
// maximum with, at the axis's decimals. Where those come out equal (or fail
// to parse) more decimals are written, as far as 20 characters allow; false
// when no texts would describe the zoomed axis.
bool ZoomAxisTexts(UnitFamily family, const AxisRange& axis, double from, double to,
                   AxisTexts& out);

class GraphGestures {
public:
    GraphGestures(Document& doc, GraphViewState& view, ZoomState& zoom, GestureHost& host)
        : doc_(doc), view_(view), zoom_(zoom), host_(host) {}

    // A mouse event of the main window in client pixels.
    void OnMouse(const MouseEvent& event);
    // Left, Right: the first cross to the previous or next point; with Ctrl
    // (display 404) the second cross, and the fit again. After a redraw took
    // the crosses away, they come back from the points they were on.
    void OnKey(const KeyEvent& event);

    void LeftButtonDown(int x, int y, bool controlHeld);
    void LeftDoubleClick(int x, int y);
    void RightButtonDown(int x, int y);
    void MouseMove(int x, int y, bool rightHeld);
    void RightButtonUp(int x, int y);
    // The second cross on point i2 and the fit from i1 to it.
    void FitSlope(int i1, int i2);

    GestureState& State() { return state_; }
    const GestureState& State() const { return state_; }

private:
    std::unique_ptr<Surface> CrossSurface();
    bool StillAt(int index, const MeasuredPoint& point) const;
    void ShowFirstReadout(int index);
    void InvertBand();
    void MoveBandCorner(int x, int y);
    bool ComputeZoomTexts();

    Document& doc_;
    GraphViewState& view_;
    ZoomState& zoom_;
    GestureHost& host_;
    GestureState state_{};
};

} // namespace orvanex
