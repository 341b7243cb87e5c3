#pragma once
// One-pixel lines set straight into rows of 32-bit pixels (0xFFRRGGBB), for
// the window's back buffer: exact, and far cheaper than a painter for a data
// line of thousands of short segments.
//
// The pixels of a line from a to b are those of t = 0 .. n-1 along its main
// axis (n = the longer of |dx| and |dy|; x when both are equal), the other
// coordinate d*t/n rounded to the nearest, halves away from a. The end point
// is left out in every direction, so a chain of lines touches each pixel
// once, which inverted lines need.

#include "platform/surface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanex {

// The pixel value of a colour.
constexpr std::uint32_t PixelValue(Colour c) {
    return 0xFF000000u | (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) |
           std::uint32_t(BlueOf(c));
}

// The dash lengths of a one-pixel pen in pixels, on and off in turn; empty
// for a solid (or invisible) pen.
std::vector<int> DashPattern(PenStyle style);

// How a one-pixel line sets the pixels it covers.
struct RasterStyle {
    std::uint32_t colour = 0xFF000000u;
    std::uint32_t background = 0xFFFFFFFFu; // the gaps, when opaque
    bool invert = false;                    // complement the pixels instead of setting them
    bool opaque = true;                     // gaps get the background (or are inverted too)
    int period = 0;                         // length of the dash pattern; 0: solid
    std::array<bool, 96> on{};              // per step of the period: dash or gap
    // Opaque and not inverted: the pixel value of each step of the period.
    std::array<std::uint32_t, 96> value{};
};

// The style of a one-pixel pen of `style` in `colour`. The pattern starts
// afresh at the first pixel of every line; `scale` (1 to 4) lengthens its
// dashes and gaps for a line that many device pixels wide.
RasterStyle MakeRasterStyle(PenStyle style, Colour colour, Colour background, bool invert,
                            bool opaque, int scale = 1);

// Lines with a coordinate beyond this are not for SetLinePixels: its sums
// stay far inside 64 bits up to here.
constexpr int RasterLimit = 1 << 20;

// Sets the pixels of the line from `a` to `b` that lie in `clip`. Pixel
// (x, y) is bits[y * stride + x]; `clip` must lie within the rows.
void SetLinePixels(std::uint32_t* bits, std::ptrdiff_t stride, const PixelRect& clip, PixelPoint a,
                   PixelPoint b, const RasterStyle& style);

// The same line `thickness` pixels wide: copies moved by 0 .. thickness - 1
// pixels across its main axis (down for a line mostly across, right for one
// mostly up or down). A one-unit line of a surface at `thickness` device
// pixels per unit so covers, straight across, exactly the device pixels of
// the units it covers, and no pixel twice.
void SetThickLinePixels(std::uint32_t* bits, std::ptrdiff_t stride, const PixelRect& clip,
                        PixelPoint a, PixelPoint b, const RasterStyle& style, int thickness);

} // namespace orvanex
