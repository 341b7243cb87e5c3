#pragma once
// The back buffer of a window's client area: a Format_RGB32 picture that
// surfaces draw on from any thread (under the buffer's lock) and that the
// window shows in its paintEvent.
//
// Typical window use:
//   resizeEvent:  buffer.Resize(w, h); graph.LayoutPlotRect(w, h); repaint
//                 the graph on buffer.CreateSurface();
//   paintEvent:   QPainter p(this); buffer.Present(p, event->rect());
//   any thread:   buffer.SetChangedHandler(...) requests an update, queued.

#include "platform/surface.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <memory>
#include <mutex>

class QPainter;
class QRect;

namespace orvanex {

class QtSurface;

class BackBuffer {
public:
    BackBuffer();
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Gives the buffer the client size in logical pixels and the screen's
    // device pixels per logical one (the picture has width x ratio by
    // height x ratio pixels, and surfaces draw on it in logical units at
    // the device's resolution); what fits of the old picture stays, new
    // parts get the window colour. Sizes below 1 count as 1; a ratio below
    // 1 or beyond 8 (or no number) counts as 1.
    void Resize(int width, int height, double ratio = 1);
    // The logical size and the ratio.
    PixelSize Size() const;
    double Ratio() const;

    // The colour new areas are filled with (default: the system window colour).
    void SetFillColour(Colour colour);

    // Draws the buffer at the painter's origin (clipped to `exposed` when
    // it is not empty). For paintEvent.
    void Present(QPainter& painter, const QRect& exposed);
    // A copy of the picture as it is now (device pixels, the ratio set).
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
    int width_ = 0, height_ = 0; // logical
    double ratio_ = 1;
    QColor fill_;
    QtSurface* active_ = nullptr; // the surface whose painter is open, if any
    unsigned generation_ = 0;     // counts the pictures Resize made
    std::function<void()> changed_;
    std::mutex changedMutex_;
};

} // namespace orvanex
