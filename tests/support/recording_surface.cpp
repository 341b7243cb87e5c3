/*
 * Keeps a running graphics state and a current position, and appends an entry to the call log for
 * each state change, drawing call and batch bracket. The setters update the state first and then
 * record, so that an entry carries the state holding after its call; drawing calls copy the state
 * they would draw with. Size queries answer from the fixed metrics and leave no entry.
 */
#include "tests/support/recording_surface.h"

#include "model/utf8.h"

namespace orvanex {

RecordingSurface::RecordingSurface(Resolution resolution, int charWidth, int lineHeight)
    : resolution_(resolution), charWidth_(charWidth), lineHeight_(lineHeight) {}

std::vector<RecordedCall> RecordingSurface::CallsOf(SurfaceOp op) const {
    std::vector<RecordedCall> out;
    for (const auto& c : calls_)
        if (c.op == op) out.push_back(c);
    return out;
}

// The reference lets the caller fill in the fields of its operation. It holds only until the next
// Record, because growing the vector may move its elements.
RecordedCall& RecordingSurface::Record(SurfaceOp op) {
    RecordedCall& c = calls_.emplace_back();
    c.op = op;
    c.state = state_;
    return c;
}

void RecordingSurface::SelectPen(const Pen& pen) {
    state_.pen = pen;
    Record(SurfaceOp::SelectPen);
}

void RecordingSurface::SelectBrush(const Brush& brush) {
    state_.brush = brush;
    Record(SurfaceOp::SelectBrush);
}

void RecordingSurface::SelectFont(const FontSpec& font) {
    state_.font = font;
    Record(SurfaceOp::SelectFont);
}

void RecordingSurface::SetBackgroundColour(Colour colour) {
    state_.background = colour;
    Record(SurfaceOp::SetBackgroundColour);
}

void RecordingSurface::SetBackgroundMode(BackgroundMode mode) {
    state_.backgroundMode = mode;
    Record(SurfaceOp::SetBackgroundMode);
}

void RecordingSurface::SetTextColour(Colour colour) {
    state_.textColour = colour;
    Record(SurfaceOp::SetTextColour);
}

void RecordingSurface::SetDrawMode(DrawMode mode) {
    state_.drawMode = mode;
    Record(SurfaceOp::SetDrawMode);
}

void RecordingSurface::SetClipRect(const PixelRect& rect) {
    state_.clipped = true;
    state_.clip = rect;
    Record(SurfaceOp::SetClipRect).rect = rect;
}

void RecordingSurface::ClearClip() {
    state_.clipped = false;
    state_.clip = {};
    Record(SurfaceOp::ClearClip);
}

void RecordingSurface::MoveTo(int x, int y) {
    auto& c = Record(SurfaceOp::MoveTo);
    c.from = position_;
    c.to = {x, y};
    position_ = {x, y};
}

void RecordingSurface::LineTo(int x, int y) {
    auto& c = Record(SurfaceOp::LineTo);
    // The old position is copied before position_ moves on: after MoveTo(1, 2), LineTo(5, 2)
    // records a line from {1, 2} to {5, 2}.
    c.from = position_;
    c.to = {x, y};
    position_ = {x, y};
}

void RecordingSurface::Rectangle(const PixelRect& rect) {
    Record(SurfaceOp::Rectangle).rect = rect;
}

void RecordingSurface::FillRect(const PixelRect& rect, const Brush& brush) {
    auto& c = Record(SurfaceOp::FillRect);
    c.rect = rect;
    c.fillBrush = brush;
}

void RecordingSurface::InvertRect(const PixelRect& rect) {
    Record(SurfaceOp::InvertRect).rect = rect;
}

void RecordingSurface::DrawText(const PixelRect& rect, std::string_view text,
                                const TextFormat& format) {
    auto& c = Record(SurfaceOp::DrawText);
    c.rect = rect;
    c.text = std::string(text);
    c.format = format;
}

PixelSize RecordingSurface::TextExtent(std::string_view text) {
    // By characters, so that a "µ" is one character like on the screen.
    return {int(Utf8CharCount(text)) * charWidth_, lineHeight_};
}

void RecordingSurface::BeginBatch() {
    ++batchDepth_;
    Record(SurfaceOp::BeginBatch);
}

void RecordingSurface::EndBatch() {
    // An EndBatch without its BeginBatch leaves the depth at zero but is still recorded, so a test
    // can find it in the log.
    if (batchDepth_ > 0) --batchDepth_;
    Record(SurfaceOp::EndBatch);
}

} // namespace orvanex
