/*
 * Sets lines pixel by pixel into rows of 32-bit pixels, using integer arithmetic only.
 * MakeRasterStyle expands a pen into a table with one entry per step of its dash period.
 * SetLinePixels first narrows the range of steps to those inside the clip, then starts at the
 * first of them with the remainder and dash phase it would have had there, so a clipped line sets
 * the same pixels as the full one. SetThickLinePixels repeats that line side by side.
 */
#include "platform/line_raster.h"

#include <algorithm>
#include <cstdlib>

namespace orvanex {

namespace {

// Integer division in C++ truncates toward zero, so a negative quotient with a remainder needs one
// less: -7 / 2 gives -3, the floor is -4.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { // b > 0
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { // b > 0
    return -FloorDiv(-a, b);
}

} // namespace

// Even entries are dashes, odd ones gaps. The longest patterns add up to 24 pixels, which at the
// largest scale of 4 fills the 96 entries of RasterStyle exactly; a longer pattern would be cut
// short there.
std::vector<int> DashPattern(PenStyle style) {
    switch (style) {
    case PenStyle::Dashed:
        return {18, 6};
    case PenStyle::Dotted:
        return {3, 3};
    case PenStyle::DashDot:
        return {9, 6, 3, 6};
    case PenStyle::DashDotDot:
        return {9, 3, 3, 3, 3, 3};
    default:
        return {};
    }
}

RasterStyle MakeRasterStyle(PenStyle style, Colour colour, Colour background, bool invert,
                            bool opaque, int scale) {
    // The clamp keeps the scaled period within the tables.
    scale = std::clamp(scale, 1, 4);
    RasterStyle r;
    r.colour = PixelValue(colour);
    r.background = PixelValue(background);
    r.invert = invert;
    r.opaque = opaque;
    const std::vector<int> dashes = DashPattern(style);
    for (std::size_t i = 0; i < dashes.size(); ++i)
        for (int k = 0; k < dashes[i] * scale && r.period < int(r.on.size()); ++k)
            r.on[std::size_t(r.period++)] = i % 2 == 0;
    // Lets opaque lines read a finished pixel value at each step instead of choosing between dash
    // and gap.
    for (int k = 0; k < r.period; ++k)
        r.value[std::size_t(k)] = r.on[std::size_t(k)] ? r.colour : r.background;
    return r;
}

void SetLinePixels(std::uint32_t* bits, std::ptrdiff_t stride, const PixelRect& clip, PixelPoint a,
                   PixelPoint b, const RasterStyle& style) {
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    // Both ends on one pixel: the end point is left out, so nothing is set. From here on n is
    // positive and can divide.
    if (n == 0) return;
    // From here m is the main axis and q the one across it, with d the distance across (0 to n).
    // sm and sq are the directions, sq being 0 for a straight line.
    const std::int64_t d = xMajor ? ady : adx;
    const std::int64_t m0 = xMajor ? a.x : a.y, q0 = xMajor ? a.y : a.x;
    const int sm = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const int sq = (xMajor ? dy : dx) > 0 ? 1 : ((xMajor ? dy : dx) < 0 ? -1 : 0);
    const std::int64_t mlo = xMajor ? clip.left : clip.top, mhi = xMajor ? clip.right : clip.bottom;
    const std::int64_t qlo = xMajor ? clip.top : clip.left, qhi = xMajor ? clip.bottom : clip.right;

    // The steps t that fall inside the clip along the main axis ...
    std::int64_t tlo = 0, thi = n - 1;
    const bool inside = clip.Contains(a.x, a.y) && clip.Contains(b.x, b.y);
    if (inside) {
        // Every pixel lies between the two ends: no clipping (and no
        // divisions, which would cost more than the line).
    } else if (sm > 0) {
        // The clip's right and bottom edges are exclusive, hence the - 1. Going backwards, the far
        // edge limits the first step and the near edge the last.
        tlo = std::max(tlo, mlo - m0);
        thi = std::min(thi, mhi - 1 - m0);
    } else {
        tlo = std::max(tlo, m0 - (mhi - 1));
        thi = std::min(thi, m0 - mlo);
    }
    // ... and across it: the offset floor((2dt + n) / 2n) must stay in [lo, hi].
    if (inside) {
    } else if (sq == 0) {
        // d is 0 here, so the divisions below would have a zero divisor; the line is either wholly
        // between the edges or wholly outside.
        if (q0 < qlo || q0 >= qhi) return;
    } else {
        const std::int64_t lo = sq > 0 ? qlo - q0 : q0 - (qhi - 1);
        const std::int64_t hi = sq > 0 ? qhi - 1 - q0 : q0 - qlo;
        if (lo > hi) return;
        // Solves the rounding formula for t. From (0,0) to (4,2), n is 4, d is 2 and the offsets
        // are 0, 1, 1, 2. A clip of rows 1 to 1 gives lo = hi = 1, so tlo = ceil(4 / 4) = 1 and
        // thi = ceil(12 / 4) - 1 = 2.
        tlo = std::max(tlo, CeilDiv(2 * n * lo - n, 2 * d));
        thi = std::min(thi, CeilDiv(2 * n * (hi + 1) - n, 2 * d) - 1);
    }
    if (tlo > thi) return;

    // rem - 2n * offset runs as 2dt + n; a step across is due once it
    // reaches 2n (a half rounds away from a).
    const std::int64_t twoN = 2 * n, twoD = 2 * d;
    std::int64_t rem = twoD * tlo + n;
    // At step 0 the remainder is n, below 2n, so the offset is 0 without a division.
    const std::int64_t off = tlo == 0 ? 0 : FloorDiv(rem, twoN);
    rem -= off * twoN;
    const std::int64_t m = m0 + sm * tlo, q = q0 + sq * off;
    const std::int64_t x = xMajor ? m : q, y = xMajor ? q : m;
    std::uint32_t* p = bits + y * stride + x;
    const std::ptrdiff_t majorStep = xMajor ? sm : sm * stride;
    const std::ptrdiff_t minorStep = xMajor ? sq * stride : sq;

    if (style.period == 0 && !style.invert) {
        const std::uint32_t c = style.colour;
        for (std::int64_t t = tlo; t <= thi; ++t) {
            *p = c;
            p += majorStep;
            rem += twoD;
            // One subtraction is enough, because d is at most n and the remainder grows by no more
            // than 2n a step.
            if (rem >= twoN) {
                rem -= twoN;
                p += minorStep;
            }
        }
        return;
    }
    // Counted from the line's own start, not from the clip edge, so dashes stay in place when only
    // part is redrawn: step 8 of a period of 6 has phase 2.
    int phase = style.period ? int(tlo % style.period) : 0;
    if (style.opaque && !style.invert) {
        // Dash or gap, every pixel is set: from the table, without a branch.
        const std::uint32_t* value = style.value.data();
        const int period = style.period;
        for (std::int64_t t = tlo; t <= thi; ++t) {
            *p = value[phase];
            if (++phase == period) phase = 0;
            p += majorStep;
            rem += twoD;
            if (rem >= twoN) {
                rem -= twoN;
                p += minorStep;
            }
        }
        return;
    }
    // What remains is inverted lines and dashes with transparent gaps. A gap that is left alone
    // still advances the pointer, phase and remainder.
    for (std::int64_t t = tlo; t <= thi; ++t) {
        const bool dash = style.period == 0 || style.on[std::size_t(phase)];
        if (style.invert) {
            // Flips the colour bits and keeps the top byte, so drawing the same line again
            // restores the pixels.
            if (dash || style.opaque) *p ^= 0x00FFFFFFu;
        } else if (dash) {
            *p = style.colour;
        } else if (style.opaque) {
            *p = style.background;
        }
        if (style.period && ++phase == style.period) phase = 0;
        p += majorStep;
        rem += twoD;
        if (rem >= twoN) {
            rem -= twoN;
            p += minorStep;
        }
    }
}

void SetThickLinePixels(std::uint32_t* bits, std::ptrdiff_t stride, const PixelRect& clip,
                        PixelPoint a, PixelPoint b, const RasterStyle& style, int thickness) {
    const long long dx = std::llabs((long long)b.x - a.x), dy = std::llabs((long long)b.y - a.y);
    // Ties go to x, as in SetLinePixels; otherwise the copies of a diagonal would be shifted along
    // the wrong axis.
    const bool xMajor = dx >= dy;
    for (int k = 0; k < thickness; ++k) {
        const PixelPoint from{a.x + (xMajor ? 0 : k), a.y + (xMajor ? k : 0)};
        const PixelPoint to{b.x + (xMajor ? 0 : k), b.y + (xMajor ? k : 0)};
        // Both ends move together, so every copy has the same steps and dash pattern, and each is
        // clipped by itself. From (0,0) to (5,0) with thickness 2 this sets columns 0 to 4 of rows
        // 0 and 1.
        SetLinePixels(bits, stride, clip, from, to, style);
    }
}

} // namespace orvanex
