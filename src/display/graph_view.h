#pragma once
// The graph of the main window: plot frame, zero and mark lines, axis labels,
// the compiled current program and the measured data line, drawn from the
// document on a drawing surface. The view keeps no scene: every paint
// redraws everything from the document.

#include "app/ids.h" // the read-out fields the base drawing empties
#include "model/record.h"
#include "platform/surface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvanex {

// The plot frame in client pixels (16-bit like the window's coordinates).
struct PlotRectangle {
    std::int16_t Left = 70;
    std::int16_t Top = 70;
    std::int16_t Right = 100;
    std::int16_t Bottom = 80;
    PixelRect ToPixelRect() const { return {Left, Top, Right, Bottom}; }
    bool operator==(const PlotRectangle&) const = default;
};

// The nine drawing tools, made from GraphStyle by CreateGraphTools.
struct GraphTools {
    Brush BackgroundBrush;
    Brush FaceBrush;
    Pen BlackPen;
    Pen ProgramPen;
    Pen ProgramDotPen;
    Pen ProgramDotPen2;
    Pen ProgramWidePen;
    Pen MarkPen;
    Pen DataPen;
    bool Created = false;
};

// The view's cached state, owned by the main window next to the document.
struct GraphViewState {
    PlotRectangle PlotRect{};
    // Pixels per base unit (s or A horizontally, A, V), from the last base
    // drawing; read by the run and the mouse handlers.
    double XScale = 1;
    double CurrentScale = 1;
    double PotentialScale = 1;
    bool FirstPointPending = true;
    PixelPoint LastPlotted{-1, -1}; // pixel of the last PlotPoint
    // Read-out crosses of the mouse handlers; every base drawing forgets them.
    PixelPoint FirstCross{-1, -1};
    PixelPoint SecondCross{-1, -1};
    bool FirstCrossShown = false;
    bool SecondCrossShown = false;
    GraphTools Tools{};
    // The platform's colours for the button strip and the labels; set them
    // before CreateGraphTools (the Qt side: QtSystemColours()).
    SystemColours System{};
};

// What the graph needs from the main window besides the document.
class GraphHost {
public:
    virtual ~GraphHost() = default;
    // The window's surface for drawing outside a paint; released by
    // destroying it.
    virtual std::unique_ptr<Surface> AcquireWindowSurface() = 0;
    virtual void SetStatusText(int fieldId, const std::string& text) = 0;
};

// --- the coordinate mapping, shared with the run and the mouse handlers ---

constexpr int CoordinateLimit = 32767;

// Rounds half away from zero into a wide integer, saturating far beyond any
// pixel range (NaN gives 0).
std::int64_t RoundWide(double value);
// RoundWide, then limited to -32767..32767.
int RoundClamped(double value);

// x of a horizontal-axis value (time in display 404, current in 405).
int MapX(const GraphViewState& view, const Document& doc, double time, double current);
int MapPotential(const GraphViewState& view, const Document& doc, double potential);
int MapCurrent(const GraphViewState& view, const Document& doc, double current);
// A node of the program line: time on the time axis, value on the current axis.
int MapProgramX(const GraphViewState& view, const Document& doc, double time);

// --- the graph operations ---

// The nine tools from `style`; view.System gives the button-face colour.
void CreateGraphTools(GraphViewState& view, const GraphStyle& style);
void DeleteGraphTools(GraphViewState& view);

// PlotRect from the client size: 70, 70, w - 60, h - 25, with bottom at
// least 80 and right at least 100.
void LayoutPlotRect(GraphViewState& view, int clientWidth, int clientHeight);

// Everything but the data line, on `surface` (left clipped to PlotRect).
// Also empties status fields 902..906 through `host` when given and forgets
// the read-out crosses.
void DrawGraphBase(GraphViewState& view, const Document& doc, Surface& surface, GraphHost* host);
// The same on the window surface, acquired and released here.
void DrawGraphBase(GraphViewState& view, const Document& doc, GraphHost& host);

// The main window's paint: the base, then the data line through all points.
void PaintGraph(GraphViewState& view, const Document& doc, Surface& surface, GraphHost* host);

// Maps one point and extends the data line on `surface`, which the caller
// has clipped to PlotRect and given DataPen.
void PlotPoint(GraphViewState& view, const Document& doc, Surface& surface, double time,
               double current, double potential);

// The bundle the main window holds: the document it draws, its host and the
// view state, with the operations bound to them.
class GraphView {
public:
    GraphView(const Document& doc, GraphHost& host) : doc_(doc), host_(host) {}

    GraphViewState& State() { return state_; }
    const GraphViewState& State() const { return state_; }

    void CreateGraphTools() { orvanex::CreateGraphTools(state_, doc_.Config.Graph); }
    void DeleteGraphTools() { orvanex::DeleteGraphTools(state_); }
    void LayoutPlotRect(int clientWidth, int clientHeight) {
        orvanex::LayoutPlotRect(state_, clientWidth, clientHeight);
    }
    void DrawGraphBase() { orvanex::DrawGraphBase(state_, doc_, host_); }
    void DrawGraphBase(Surface& surface) { orvanex::DrawGraphBase(state_, doc_, surface, &host_); }
    void PaintGraph(Surface& surface) { orvanex::PaintGraph(state_, doc_, surface, &host_); }
    void PlotPoint(Surface& surface, double time, double current, double potential) {
        orvanex::PlotPoint(state_, doc_, surface, time, current, potential);
    }
    // RepaintNow's drawing: PaintGraph on a freshly acquired window surface.
    void RepaintNow() {
        auto surface = host_.AcquireWindowSurface();
        if (surface) PaintGraph(*surface);
    }

private:
    const Document& doc_;
    GraphHost& host_;
    GraphViewState state_{};
};

} // namespace orvanex
