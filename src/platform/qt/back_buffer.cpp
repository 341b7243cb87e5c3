/*
 * Holds a window's picture in memory so that drawing and showing can happen on different threads.
 * Surfaces and PaintDirectly change the picture, Present copies it to the screen, and Resize swaps
 * in a new one; the picture mutex covers each of these. The changed handler has a mutex of its own
 * and is called after the picture lock taken here is released.
 */
#include "platform/qt/back_buffer.h"

#include "platform/qt/qt_surface.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace orvanex {

namespace {

QColor ToQColor(Colour c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

} // namespace

BackBuffer::BackBuffer() : fill_(ToQColor(QtSystemColours().window)) {}

BackBuffer::~BackBuffer() = default;

void BackBuffer::Resize(int width, int height, double ratio) {
    {
        std::lock_guard lock(mutex_);
        // A surface of this thread may still have its painter open on the
        // picture being replaced.
        if (active_) active_->Suspend();
        width = std::max(1, width);
        height = std::max(1, height);
        // Written as a negated range so that NaN, which fails both comparisons, also becomes 1.
        if (!(ratio >= 1 && ratio <= 8)) ratio = 1;
        if (!image_.isNull() && width_ == width && height_ == height && ratio_ == ratio) return;
        // Rounded up so that a fraction of a device pixel is still covered: 101 logical pixels at
        // ratio 1.25 need 126.25, so 127 are made.
        QImage next(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)),
                    QImage::Format_RGB32);
        next.setDevicePixelRatio(ratio);
        next.fill(fill_);
        if (!image_.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image_);
        }
        image_.swap(next);
        width_ = width;
        height_ = height;
        ratio_ = ratio;
        ++generation_;
    }
    Changed();
}

PixelSize BackBuffer::Size() const {
    std::lock_guard lock(mutex_);
    return {width_, height_};
}

double BackBuffer::Ratio() const {
    std::lock_guard lock(mutex_);
    return ratio_;
}

// Takes effect with the next picture Resize makes; pixels already there keep their colour.
void BackBuffer::SetFillColour(Colour colour) {
    std::lock_guard lock(mutex_);
    fill_ = ToQColor(colour);
}

void BackBuffer::Present(QPainter& painter, const QRect& exposed) {
    std::lock_guard lock(mutex_);
    if (image_.isNull()) return;
    if (ratio_ == 1) {
        if (exposed.isEmpty())
            painter.drawImage(0, 0, image_);
        else
            painter.drawImage(exposed, image_, exposed);
        return;
    }
    // Logical target, device source: each device pixel lands on one of the
    // screen's.
    const QRectF target = exposed.isEmpty() ? QRectF(0, 0, width_, height_) : QRectF(exposed);
    // At ratio 1.5 an exposed strip from x = 10, 20 wide, is read from device pixel 15, 30 wide.
    const QRectF source(target.x() * ratio_, target.y() * ratio_, target.width() * ratio_,
                        target.height() * ratio_);
    painter.drawImage(target, image_, source);
}

QImage BackBuffer::Snapshot() const {
    std::lock_guard lock(mutex_);
    return image_.copy();
}

void BackBuffer::PaintDirectly(const std::function<void(QPainter&)>& paint) {
    {
        std::lock_guard lock(mutex_);
        if (active_) active_->Suspend();
        if (image_.isNull()) return;
        QPainter painter(&image_);
        paint(painter);
    }
    Changed();
}

std::unique_ptr<QtSurface> BackBuffer::CreateSurface() {
    return std::make_unique<QtSurface>(*this);
}

void BackBuffer::SetChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(changedMutex_);
    changed_ = std::move(handler);
}

void BackBuffer::Changed() {
    // Works on a copy, so the handler runs without the mutex and may itself call
    // SetChangedHandler.
    std::function<void()> handler;
    {
        std::lock_guard lock(changedMutex_);
        handler = changed_;
    }
    if (handler) handler();
}

} // namespace orvanex
