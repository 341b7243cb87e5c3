#pragma once
// The graph of the main window: plot frame, zero and mark lines, axis labels,
// the compiled current program and the measured data line, drawn from the
// document on a drawing surface. The view keeps no scene: every paint
// redraws everything from the document.

#include "model/program_steps.h"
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
    // The zoom band is on the picture (drawn by inversion, like the crosses).
    bool ZoomBandShown = false;
    // A label of the last base drawing was wider than its box and took more
    // room under the frame, which the next drawing clears first.
    bool LabelsWidened = false;
    GraphTools Tools{};
    // The platform's colours for the button strip and the labels; set them
    // before CreateGraphTools (the Qt side: QtSystemColours()).
    SystemColours System{};
};

// Where the graph is drawn on a surface: the plot frame and the label boxes
// around it. The window's is WindowGraphFrame; a preview or a printed page
// gives its own.
struct GraphFrame {
    PixelRect plot{};
    // The label boxes under the frame's two ends and right of its top and
    // bottom (those are centred on the frame's edge, from 2 pixels right of
    // it); the potential labels left of the frame span from `labelsLeft` to
    // 2 pixels before the frame, as high as the others.
    int labelWidth = 60;
    int labelHeight = 20;
    int labelsLeft = 0;
    // The strip continuing the window's button row, in the face colour;
    // empty: none.
    PixelRect strip{};
    bool operator==(const GraphFrame&) const = default;
};

// The main window's frame: `plot`, 60 x 20 labels from the client area's
// left edge and the strip 480, 22, 1300, 47.
GraphFrame WindowGraphFrame(const PlotRectangle& plot);

// What the graph needs from the main window besides the document.
class GraphHost {
public:
    virtual ~GraphHost() = default;
    // The window's surface for drawing outside a paint; released by
    // destroying it.
    virtual std::unique_ptr<Surface> AcquireWindowSurface() = 0;
    // After the window's graph was drawn anew (the base at least) and its
    // batch has ended: what the window shows about the old picture, such as
    // read-outs, is out of date.
    virtual void GraphRedrawn() = 0;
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

// Everything but the data line, on `surface` in `frame` (left clipped to the
// plot frame). The mapping in `view` becomes that of the frame (PlotRect and
// the scales) and the read-out crosses are forgotten: a preview or a print
// draws with a view state of its own. Touches nothing but the surface and
// `view`.
void DrawGraphBase(GraphViewState& view, const Document& doc, Surface& surface,
                   const GraphFrame& frame);

// Half the width of the mark at a point where a step ended on its potential
// (UNTIL), in pixels.
constexpr int StepEndMarkRadius = 4;
// Half the length of the tick at a transition time, in pixels; the caps of
// an ohmic jump are half as long.
constexpr int AnalysisMarkHalfLength = 8;
// Longest file name the overlays' legend shows whole, in characters.
constexpr std::size_t OverlayLegendChars = 40;

// The whole graph: the base, then the data line through all points, and in
// the potential vs time display a mark in the program line's pen at each
// point where a step ended on its potential, in one batch. Without such an
// end nothing more is drawn.
void PaintGraph(GraphViewState& view, const Document& doc, Surface& surface,
                const GraphFrame& frame);

// Maps one point and extends the data line on `surface`, which the caller
// has clipped to PlotRect and given DataPen.
void PlotPoint(GraphViewState& view, const Document& doc, Surface& surface, double time,
               double current, double potential);

// The marks of PaintGraph at the step ends, drawn as a run plots its points
// one by one (PlotPoint), so that they show during the run as they will
// after it.
class StepEndMarks {
public:
    StepEndMarks();
    ~StepEndMarks();
    // The program, period and axes of the run beginning; a program that
    // cannot end a step on its potential follows nothing.
    void Begin(const Document& doc);
    // The next point after PlotPoint drew it on `surface` (clipped, with
    // DataPen): its mark when it ended a step, DataPen selected again.
    void Take(GraphViewState& view, const Document& doc, Surface& surface, double time,
              double potential);

private:
    std::unique_ptr<ExtendedProgram> program_;
    std::unique_ptr<StepTracker> tracker_; // follows *program_
    std::size_t taken_ = 0;
};

// The bundle the main window holds: the document it draws, its host and the
// view state, with the operations bound to them. Its drawings use the
// window's frame and tell the host when they are done.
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
    GraphFrame Frame() const { return WindowGraphFrame(state_.PlotRect); }
    // The base on the window surface, acquired and released here (without
    // one: only the scales, which the run and the mouse still need).
    void DrawGraphBase();
    void DrawGraphBase(Surface& surface) {
        orvanex::DrawGraphBase(state_, doc_, surface, Frame());
        host_.GraphRedrawn();
    }
    void PaintGraph(Surface& surface) {
        orvanex::PaintGraph(state_, doc_, surface, Frame());
        host_.GraphRedrawn();
    }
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
