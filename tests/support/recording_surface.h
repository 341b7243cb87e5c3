#pragma once
// A surface that draws nothing and records every call together with the
// state in effect, so that tests can check geometry, pens and texts.
// Text metrics are fixed: every character is `charWidth` pixels wide and a
// line `lineHeight` high.

#include "platform/surface.h"

#include <string>
#include <vector>

namespace orvanex {

struct SurfaceState {
    Pen pen{};
    Brush brush{};
    FontSpec font{};
    Colour background = MakeColour(255, 255, 255);
    BackgroundMode backgroundMode = BackgroundMode::Opaque;
    Colour textColour = 0;
    DrawMode drawMode = DrawMode::Copy;
    bool clipped = false;
    PixelRect clip{};
    bool operator==(const SurfaceState&) const = default;
};

enum class SurfaceOp {
    SelectPen,
    SelectBrush,
    SelectFont,
    SetBackgroundColour,
    SetBackgroundMode,
    SetTextColour,
    SetDrawMode,
    SetClipRect,
    ClearClip,
    MoveTo,
    LineTo,
    Rectangle,
    FillRect,
    InvertRect,
    DrawText,
    BeginBatch,
    EndBatch,
};

struct RecordedCall {
    SurfaceOp op{};
    // MoveTo: `to`; LineTo: from the current position `from` to `to`.
    PixelPoint from{};
    PixelPoint to{};
    // Rectangle, FillRect, InvertRect, DrawText, SetClipRect.
    PixelRect rect{};
    Brush fillBrush{}; // FillRect
    std::string text;  // DrawText
    TextFormat format{};
    // The state after the call: for drawing calls, the state they drew with.
    SurfaceState state{};
};

class RecordingSurface : public Surface {
public:
    explicit RecordingSurface(Resolution resolution = {}, int charWidth = 8, int lineHeight = 16);

    const std::vector<RecordedCall>& Calls() const { return calls_; }
    std::vector<RecordedCall> CallsOf(SurfaceOp op) const;
    // The LineTo calls, in order.
    std::vector<RecordedCall> Lines() const { return CallsOf(SurfaceOp::LineTo); }
    const SurfaceState& State() const { return state_; }
    PixelPoint Position() const { return position_; }
    int BatchDepth() const { return batchDepth_; }
    // Forgets the recorded calls; the state stays.
    void ClearCalls() { calls_.clear(); }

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
    int LineHeight() override { return lineHeight_; }
    int AverageCharWidth() override { return charWidth_; }
    Resolution DeviceResolution() const override { return resolution_; }
    void BeginBatch() override;
    void EndBatch() override;

private:
    RecordedCall& Record(SurfaceOp op);

    Resolution resolution_;
    int charWidth_;
    int lineHeight_;
    SurfaceState state_{};
    PixelPoint position_{};
    int batchDepth_ = 0;
    std::vector<RecordedCall> calls_;
};

} // namespace orvanex
