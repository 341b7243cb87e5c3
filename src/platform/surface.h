#pragma once
// The drawing surface the graph, the graph-setup preview and the report draw
// on: pens, solid brushes, lines, rectangles, opaque text in rectangles,
// clipping, pixel inversion and the device resolution.
//
// Pixel conventions (those of the window system the layouts were made for):
// - a rectangle {left, top, right, bottom} covers the pixels left..right-1
//   and top..bottom-1; clip rectangles, filled and inverted rectangles and
//   text rectangles all follow this rule;
// - LineTo draws from the current position up to, but not including, the end
//   point, and the end point becomes the current position; a chain of LineTo
//   calls therefore touches every pixel once, which keeps inverted lines
//   reversible;
// - Rectangle outlines the covered pixels with the selected pen (1 pixel
//   wide: columns left and right-1, rows top and bottom-1) and fills the
//   inside with the selected brush.
// Coordinates are device pixels with the origin at the top left.
// Texts are UTF-8.

#include "model/record.h" // Colour

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvanex {

struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Colour values are 0x00BBGGRR (see record.h).
constexpr Colour MakeColour(int red, int green, int blue) {
    return Colour(red & 0xFF) | (Colour(green & 0xFF) << 8) | (Colour(blue & 0xFF) << 16);
}
constexpr int RedOf(Colour c) {
    return int(c & 0xFF);
}
constexpr int GreenOf(Colour c) {
    return int((c >> 8) & 0xFF);
}
constexpr int BlueOf(Colour c) {
    return int((c >> 16) & 0xFF);
}

// Dashed: 18 on, 6 off; dotted: 3 on, 3 off; dash-dot: 9, 6, 3, 6;
// dash-dot-dot: 9, 3, 3, 3, 3, 3 (pixels of a 1-pixel pen). The gaps get the
// background colour while the background mode is opaque. Pens wider than
// one pixel draw solid whatever their style.
enum class PenStyle : std::uint8_t { Solid, Dashed, Dotted, DashDot, DashDotDot, Invisible };

// The pen style of a stored style number (0 solid, 1 dashed, 2 dotted,
// 3 dash-dot, 4 dash-dot-dot, 5 invisible; anything else draws solid).
constexpr PenStyle PenStyleFromNumber(int styleNumber) {
    switch (styleNumber) {
    case 1:
        return PenStyle::Dashed;
    case 2:
        return PenStyle::Dotted;
    case 3:
        return PenStyle::DashDot;
    case 4:
        return PenStyle::DashDotDot;
    case 5:
        return PenStyle::Invisible;
    default:
        return PenStyle::Solid;
    }
}

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1; // device pixels; 0 and 1 both mean one pixel
    Colour colour = 0;
    // A wider pen draws solid, as the screen's pens do; a geometric one keeps
    // its style, the dashes and gaps scaled by its width.
    bool geometric = false;
    bool operator==(const Pen&) const = default;
};

struct Brush {
    Colour colour = 0x00FFFFFF;
    bool hollow = false; // a hollow brush leaves the inside of rectangles alone
    bool operator==(const Brush&) const = default;
};

// A font request. An empty face with height 0 asks for the platform's
// default user-interface font.
struct FontSpec {
    std::string face;
    // Device pixels: > 0 the height of a character cell, < 0 the height of
    // the characters themselves, 0 the face's default size.
    int height = 0;
    int weight = 0; // 0 default, 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool IsDefault() const {
        return face.empty() && height == 0 && weight == 0 && !italic && !underline && !strikeOut;
    }
    bool operator==(const FontSpec&) const = default;
};

enum class BackgroundMode : std::uint8_t { Opaque, Transparent };

// Copy paints the pen and brush colours; Invert turns every pixel a line or
// rectangle touches into its complement (drawing the same twice restores it).
enum class DrawMode : std::uint8_t { Copy, Invert };

enum class HAlign : std::uint8_t { Left, Right, Centre };
enum class VAlign : std::uint8_t { Top, Centre, Bottom };

struct TextFormat {
    HAlign horizontal = HAlign::Left;
    VAlign vertical = VAlign::Top;
    // Single line: CR and LF are not line breaks. Otherwise the text breaks
    // at CR LF (or a lone LF) and the lines are never wrapped.
    bool singleLine = true;
    // Tab stops every this many average character widths; 0 leaves tabs
    // as they are.
    int tabStopChars = 0;
    // Whether the text is cut at the rectangle's edges.
    bool clip = true;
    bool operator==(const TextFormat&) const = default;
};

// The window-system colours the graph uses besides its own style.
struct SystemColours {
    Colour buttonFace = MakeColour(192, 192, 192);
    Colour window = MakeColour(255, 255, 255);
    Colour windowText = MakeColour(0, 0, 0);
    bool operator==(const SystemColours&) const = default;
};

struct Resolution {
    int dotsPerInchX = 96;
    int dotsPerInchY = 96;
    bool operator==(const Resolution&) const = default;
};

// `v` rounded to a whole unit, halves away from zero, within +-32767.
inline int RoundUnit(double v) {
    if (!(v > -32767)) return -32767; // NaN too
    if (v > 32767) return 32767;
    return int(v < 0 ? v - 0.5 : v + 0.5);
}

// A fresh surface has a solid black 1-pixel pen, a solid white brush, white
// opaque background, black text, the default font, no clip, copy mode and
// the current position (0, 0).
class Surface {
public:
    virtual ~Surface() = default;

    virtual void SelectPen(const Pen& pen) = 0;
    virtual void SelectBrush(const Brush& brush) = 0;
    virtual void SelectFont(const FontSpec& font) = 0;
    virtual void SetBackgroundColour(Colour colour) = 0;
    virtual void SetBackgroundMode(BackgroundMode mode) = 0;
    virtual void SetTextColour(Colour colour) = 0;
    virtual void SetDrawMode(DrawMode mode) = 0;

    // Restricts all further drawing to `rect` (replacing an earlier clip).
    virtual void SetClipRect(const PixelRect& rect) = 0;
    virtual void ClearClip() = 0;

    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void Rectangle(const PixelRect& rect) = 0;
    // Fills with the brush, no outline, whatever pen is selected.
    virtual void FillRect(const PixelRect& rect, const Brush& brush) = 0;
    // Inverts every pixel of `rect` (within the clip), whatever the mode.
    virtual void InvertRect(const PixelRect& rect) = 0;

    // Draws `text` in `rect` with the selected font and text colour. In
    // opaque mode the cells of the drawn characters get the background
    // colour first (not the whole rectangle).
    virtual void DrawText(const PixelRect& rect, std::string_view text,
                          const TextFormat& format) = 0;

    // Metrics of the selected font on this device.
    virtual PixelSize TextExtent(std::string_view text) = 0; // one line, tabs not expanded
    virtual int LineHeight() = 0;
    virtual int AverageCharWidth() = 0;

    virtual Resolution DeviceResolution() const = 0;

    // Device pixels per unit of the coordinates: 2 on the back buffer of a
    // screen at twice the density, 1 on every other surface. Everything is
    // drawn in units; a one-unit line is `ratio` device pixels wide.
    virtual double DevicePixelRatio() const { return 1; }
    // A line between points that lie between whole units, for curves drawn
    // at the device's resolution where the ratio is above 1 (each end at
    // the device pixel nearest to it). Elsewhere the ends are rounded to
    // whole units, halves away from zero.
    virtual void MoveToFine(double x, double y) { MoveTo(RoundUnit(x), RoundUnit(y)); }
    virtual void LineToFine(double x, double y) { LineTo(RoundUnit(x), RoundUnit(y)); }

    // Groups the drawing between BeginBatch and EndBatch into one update of
    // the device: a window shows none of it before EndBatch and all of it at
    // once after. Batches nest. A surface held for a long time (a run)
    // draws outside batches so that the window can show every step.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

using DrawingSurface = Surface;

// How a print job ended, as the device tells it.
enum class PrintOutcome : std::uint8_t {
    Done,
    GeneralError,
    Halted,             // the abort check asked to stop
    CancelledInSpooler, // the job was cancelled in the printer's queue
    DiskFull,           // no room to spool the document
    OutOfMemory,
};

// A surface on a paged device, such as a print job: drawing goes on the
// current page, and the job is complete once the surface is ended (or
// destroyed). The drawing state carries over to the next page.
class PagedSurface : public Surface {
public:
    // Called by the device now and then while it spools the document (from
    // inside End); false halts the job, and nothing of it is printed.
    virtual void SetAbortCheck(std::function<bool()> check) { (void)check; }
    // How the job ended: Done until NewPage or End failed.
    virtual PrintOutcome Outcome() const { return PrintOutcome::Done; }
    // Finishes the page and starts the next; false when the device refused
    // (or has no pages).
    virtual bool NewPage() = 0;
    // Finishes the document; false when the device reported a failure.
    // Drawing after it does nothing.
    virtual bool End() = 0;
    // The drawing area of a page in device pixels, origin at its top left.
    virtual PixelSize PageSize() const = 0;
};

// Keeps a batch open for a scope.
class SurfaceBatch {
public:
    explicit SurfaceBatch(Surface& surface) : surface_(surface) { surface_.BeginBatch(); }
    ~SurfaceBatch() { surface_.EndBatch(); }
    SurfaceBatch(const SurfaceBatch&) = delete;
    SurfaceBatch& operator=(const SurfaceBatch&) = delete;

private:
    Surface& surface_;
};

} // namespace orvanex
