/*
 * Holds a picture that drawing changes and that the window copies from, with one recursive mutex
 * over the picture, its fill colour and its generation. Resize and PaintDirectly first suspend a
 * surface painter that is still open, then change the picture, and report the change once they
 * have let go of the lock. Present and Snapshot read the picture under the same lock. The change
 * handler has a mutex of its own.
 */
#include "platform/qt/back_buffer.h"

#include "platform/qt/qt_surface.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

namespace orvanex {

namespace {

QColor ToQColor(Colour c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

} // namespace

BackBuffer::BackBuffer() : fill_(ToQColor(QtSystemColours().window)) {}

BackBuffer::~BackBuffer() = default;

void BackBuffer::Resize(int width, int height) {
    {
        std::lock_guard lock(mutex_);
        // A surface of this thread may still have its painter open on the
        // picture being replaced.
        if (active_) active_->Suspend();
        width = std::max(1, width);
        height = std::max(1, height);
        // An unchanged size returns here, before the generation rises and the handler runs, so a
        // repeated resize asks for no repaint.
        if (!image_.isNull() && image_.width() == width && image_.height() == height) return;
        QImage next(width, height, QImage::Format_RGB32);
        next.fill(fill_);
        if (!image_.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, image_);
        }
        image_.swap(next);
        ++generation_;
    }
    Changed();
}

PixelSize BackBuffer::Size() const {
    std::lock_guard lock(mutex_);
    return {image_.width(), image_.height()};
}

void BackBuffer::SetFillColour(Colour colour) {
    std::lock_guard lock(mutex_);
    fill_ = ToQColor(colour);
}

void BackBuffer::Present(QPainter& painter, const QRect& exposed) {
    std::lock_guard lock(mutex_);
    if (image_.isNull()) return;
    if (exposed.isEmpty())
        painter.drawImage(0, 0, image_);
    else
        painter.drawImage(exposed, image_, exposed);
}

QImage BackBuffer::Snapshot() const {
    std::lock_guard lock(mutex_);
    return image_.copy();
}

void BackBuffer::PaintDirectly(const std::function<void(QPainter&)>& paint) {
    {
        std::lock_guard lock(mutex_);
        if (active_) active_->Suspend();
        // Before the first Resize there is no picture: `paint` is not run and no change is
        // reported.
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
    // The handler is copied under its mutex and called without it, so it may itself call
    // SetChangedHandler without locking up.
    std::function<void()> handler;
    {
        std::lock_guard lock(changedMutex_);
        handler = changed_;
    }
    if (handler) handler();
}

} // namespace orvanex
