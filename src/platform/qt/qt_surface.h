#pragma once
// The drawing surface on Qt: a QPainter with antialiasing off, so that every
// pixel lands where the integer geometry says.
//
// Two ways to use it:
// - on a BackBuffer (back_buffer.h), the window's client-area image. The
//   surface draws under the buffer's lock: each call outside a batch takes
//   it, draws and lets go; a batch holds it from BeginBatch to EndBatch, so
//   the window never shows half of it. A measurement thread can so draw on
//   the buffer while the window thread shows it. Lines, rectangles and
//   fills of one-pixel pens are set straight into the pixels (line_raster.h;
//   exact, and fast for a data line of thousands of segments); text and
//   wider pens go through a QPainter.
// - on any other paint device (QPrinter, QPdfWriter, a QImage, a widget in
//   its paintEvent): one painter for the whole life of the surface.

#include "platform/line_raster.h"
#include "platform/qt/back_buffer.h"
#include "platform/surface.h"

#include <QFont>
#include <QPainter>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <mutex>

class QPaintDevice;

namespace orvanex {

// The platform's colours for the graph's system-coloured parts.
SystemColours QtSystemColours();

// The tallest font a surface draws, in device pixels (a page of A4 is 14031
// pixels high at 1200 dpi); a taller one is drawn at this height.
inline constexpr int LargestFontPixels = 16384;

class QtSurface final : public PagedSurface {
public:
    // One painter on `device` for the surface's whole life.
    explicit QtSurface(QPaintDevice& device);
    // The same on a device the surface owns (a printer), released after the
    // painter has ended.
    explicit QtSurface(std::unique_ptr<QPaintDevice> device);
    // On the back buffer, under its lock (see above).
    explicit QtSurface(BackBuffer& buffer);
    ~QtSurface() override;
    QtSurface(const QtSurface&) = delete;
    QtSurface& operator=(const QtSurface&) = delete;

    // False when the painter could not start on the device (for example a
    // printer that is not available); drawing then does nothing.
    bool IsActive() const;
    // Finishes the page and starts a new one on a paged device (printer,
    // PDF writer); false when the device refused or has no pages.
    bool NewPage() override;
    // Ends painting (for a printer or PDF writer: finishes the document);
    // false when the device reported a failure. Later calls draw nothing.
    bool End() override;
    // The device's drawing area (a printer's printable area, the back
    // buffer's picture) in device pixels.
    PixelSize PageSize() const override;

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
    double DevicePixelRatio() const override;
    void MoveToFine(double x, double y) override;
    void LineToFine(double x, double y) override;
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
    // The same from logical to device pixels on a buffer of ratio above 1:
    // a one-unit line covers the device pixels of its units.
    void ScaledLine(const QPoint& a, const QPoint& b);
    // A device pixel of a fine point.
    PixelPoint DeviceOf(const QPointF& p) const;
    // A logical rectangle's device pixels.
    PixelRect DeviceRect(const PixelRect& r) const;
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
    // The current font's key for the advances' cache on `device`.
    const QString& KeyOf(const QPaintDevice* device);

    std::unique_ptr<QPaintDevice> ownedDevice_; // outlives the painter below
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
    QString metricsKey_;
    const QPaintDevice* keyDevice_ = nullptr;
    Colour background_ = MakeColour(255, 255, 255);
    BackgroundMode backgroundMode_ = BackgroundMode::Opaque;
    Colour textColour_ = 0;
    DrawMode drawMode_ = DrawMode::Copy;
    bool clipped_ = false;
    PixelRect clip_{};
    QPoint position_{0, 0};
    QPointF finePosition_{0, 0}; // the last MoveToFine/LineToFine, with its fraction
    bool fineValid_ = false;

    // What RasterLine needs, kept while the lock is held and nothing changes.
    bool rasterReady_ = false;
    unsigned rasterGeneration_ = 0;
    std::uint32_t* bits_ = nullptr;
    qsizetype stride_ = 0;
    PixelRect rasterClip_{}; // device pixels
    RasterStyle lineStyle_{};
    double ratio_ = 1; // of the buffer, kept with the raster state
    int thick_ = 1;    // device pixels of a one-unit line

    // On a printer or PDF writer, consecutive LineTo calls become one
    // polyline; the array is made once so that a long data line allocates
    // nothing (the back buffer, surface of every paint, never needs it).
    static constexpr int PendingCapacity = 4096;
    std::unique_ptr<QPoint[]> pending_;
    int pendingCount_ = 0;
};

} // namespace orvanex
