#pragma once
// The drawing surface on Qt: a QPainter with antialiasing off, so that every
// pixel lands where the integer geometry says.
//
// Two ways to use it:
// - on a BackBuffer, the window's client-area image (Format_RGB32). The
//   surface draws under the buffer's lock: each call outside a batch takes
//   it, draws and lets go; a batch holds it from BeginBatch to EndBatch, so
//   the window never shows half of it. A measurement thread can so draw on
//   the buffer while the window thread shows it. Lines, rectangles and
//   fills of one-pixel pens are set straight into the pixels (exact, and
//   fast for a data line of thousands of segments); text and wider pens go
//   through a QPainter.
// - on any other paint device (QPrinter, QPdfWriter, a QImage, a widget in
//   its paintEvent): one painter for the whole life of the surface.
//
// Typical window use:
//   resizeEvent:  buffer.Resize(w, h); graph.LayoutPlotRect(w, h); repaint
//                 the graph on buffer.CreateSurface();
//   paintEvent:   QPainter p(this); buffer.Present(p, event->rect());
//   any thread:   buffer.SetChangedHandler(...) requests an update, queued.

#include "platform/surface.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QPaintDevice;
class QRect;

namespace orvanex {

class QtSurface;

// How a one-pixel pen sets the pixels it covers (see qt_surface.cpp).
struct RasterStyle {
    std::uint32_t colour = 0xFF000000u;
    std::uint32_t background = 0xFFFFFFFFu;
    bool invert = false;
    bool opaque = true;
    int period = 0; // length of the dash pattern; 0: solid
    std::array<bool, 24> on{};
};

// The platform's colours for the graph's system-coloured parts.
SystemColours QtSystemColours();

// The back buffer of a window's client area. Paint it in paintEvent with
// Present; draw on it through CreateSurface from any thread.
class BackBuffer {
public:
    BackBuffer();
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Gives the buffer the client size; what fits of the old picture stays,
    // new parts get the window colour. Sizes below 1 count as 1.
    void Resize(int width, int height);
    PixelSize Size() const;

    // The colour new areas are filled with (default: the system window colour).
    void SetFillColour(Colour colour);

    // Draws the buffer at the painter's origin (clipped to `exposed` when
    // it is not empty). For paintEvent.
    void Present(QPainter& painter, const QRect& exposed);
    // A copy of the picture as it is now.
    QImage Snapshot() const;
    // Runs `paint` with a painter on the picture itself, under the buffer's
    // lock (an open surface painter of this thread lets go first).
    void PaintDirectly(const std::function<void(QPainter&)>& paint);

    // A surface on this buffer. It may outlive a Resize (it then draws on
    // the resized picture) but not the buffer.
    std::unique_ptr<QtSurface> CreateSurface();

    // Called after drawing reached the buffer (the end of a batch or of an
    // unbatched call), from the drawing thread. The window hooks its
    // repaint request here (queued, when called from another thread).
    void SetChangedHandler(std::function<void()> handler);

private:
    friend class QtSurface;
    void Changed();

    mutable std::recursive_mutex mutex_;
    QImage image_;
    QColor fill_;
    QtSurface* active_ = nullptr; // the surface whose painter is open, if any
    unsigned generation_ = 0;     // counts the pictures Resize made
    std::function<void()> changed_;
    std::mutex changedMutex_;
};

class QtSurface final : public Surface {
public:
    // One painter on `device` for the surface's whole life.
    explicit QtSurface(QPaintDevice& device);
    // On the back buffer, under its lock (see above).
    explicit QtSurface(BackBuffer& buffer);
    ~QtSurface() override;
    QtSurface(const QtSurface&) = delete;
    QtSurface& operator=(const QtSurface&) = delete;

    // False when the painter could not start on the device (for example a
    // printer that is not available); drawing then does nothing.
    bool IsActive() const;
    // Finishes the page and starts a new one on a paged device (printer,
    // PDF writer); false when the device refused.
    bool NewPage();
    // Ends painting (for a printer or PDF writer: finishes the document);
    // false when the device reported a failure. Later calls draw nothing.
    bool End();

    void SelectPen(const Pen& pen) override;
    void SelectBrush(const Brush& brush) override;
    void SelectFont(const FontSpec& font) override;
    void SetBackgroundColour(Colour colour) override;
    void SetBackgroundMode(BackgroundMode mode) override;
    void SetTextColour(Colour colour) override;
    void SetDrawMode(DrawMode mode) override;
    void SetClipRect(const PixelRect& rect) override;
    void ClearClip() override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(const PixelRect& rect) override;
    void FillRect(const PixelRect& rect, const Brush& brush) override;
    void InvertRect(const PixelRect& rect) override;
    void DrawText(const PixelRect& rect, std::string_view text, const TextFormat& format) override;
    PixelSize TextExtent(std::string_view text) override;
    int LineHeight() override;
    int AverageCharWidth() override;
    Resolution DeviceResolution() const override;
    void BeginBatch() override;
    void EndBatch() override;

private:
    friend class BackBuffer;

    // On a back buffer: takes the lock (kept until Settle outside a batch);
    // false when there is no picture yet.
    bool Lock();
    // Opens the painter (on a back buffer: takes the lock) and applies the
    // surface state; false when there is nothing to paint on.
    bool Open();
    // A one-pixel line straight into the back buffer's pixels; false when
    // the painter has to draw it.
    bool RasterLine(const QPoint& a, const QPoint& b);
    void PrepareRaster();
    // Takes the lock and readies the pixel pointers; false without a picture.
    bool LockForPixels();
    // Fills (or inverts) `rect` within the clip, straight into the pixels.
    void FillPixels(const PixelRect& rect, Colour colour, bool invert);
    // After an unbatched call on a back buffer: draws what is pending, closes
    // the painter and lets go of the lock.
    void Settle();
    // Closes the painter on the back buffer, leaving the lock (another
    // surface of this thread wants the buffer).
    void Suspend();
    void FlushLines();
    void DrawSegment(const QPoint& a, const QPoint& b);
    void ApplyPen();
    void ApplyState();
    QFont ResolveFont() const;
    QFont& CurrentFont();

    BackBuffer* buffer_ = nullptr;
    QPaintDevice* device_ = nullptr;
    QPainter painter_;
    std::unique_lock<std::recursive_mutex> lock_;
    int batchDepth_ = 0;
    bool ended_ = false;
    bool dirty_ = false; // drew on the back buffer since the window was told

    // Surface state, applied whenever a painter opens.
    Pen pen_{};
    Brush brush_{};
    FontSpec fontSpec_{};
    QFont font_;
    bool fontResolved_ = false;
    Colour background_ = MakeColour(255, 255, 255);
    BackgroundMode backgroundMode_ = BackgroundMode::Opaque;
    Colour textColour_ = 0;
    DrawMode drawMode_ = DrawMode::Copy;
    bool clipped_ = false;
    PixelRect clip_{};
    QPoint position_{0, 0};

    // What RasterLine needs, kept while the lock is held and nothing changes.
    bool rasterReady_ = false;
    unsigned rasterGeneration_ = 0;
    std::uint32_t* bits_ = nullptr;
    qsizetype stride_ = 0;
    PixelRect rasterClip_{};
    RasterStyle lineStyle_{};

    // On a printer or PDF writer, consecutive LineTo calls become one
    // polyline; the array is fixed so that a long data line allocates nothing.
    static constexpr int PendingCapacity = 4096;
    QPoint pending_[PendingCapacity];
    int pendingCount_ = 0;
};

} // namespace orvanex
