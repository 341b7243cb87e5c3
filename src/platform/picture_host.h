#pragma once
// Pictures drawn without a window, into a PNG, SVG or PDF file's bytes: the
// caller draws on a surface of logical pixels, the host turns it into the
// file. The command line's plots go through it; the executable gives the
// Qt host.

#include "platform/surface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvanex {

enum class PictureFormat { Png, Svg, Pdf };

// The client area of the main window at its first size, in logical pixels
// (a 1000 x 680 window less its menu bar).
constexpr PixelSize WindowClientSize{1000, 661};

// Logical pixels are 1/96 inch.
constexpr int LogicalDotsPerInch = 96;

struct PictureRequest {
    PictureFormat format = PictureFormat::Png;
    PixelSize size = WindowClientSize; // logical pixels
    // PNG: device pixels per inch (the picture is size x dpi / 96 device
    // pixels); PDF: the writer's resolution. An SVG is vector and has none.
    int dotsPerInch = LogicalDotsPerInch;
    std::string title; // the document's title where the format keeps one
};

class PictureHost {
public:
    virtual ~PictureHost() = default;
    // The desktop's colours, as the window draws with them.
    virtual SystemColours DesktopColours() const = 0;
    // Runs `draw` on a fresh surface of request.size logical pixels (at 96
    // dots per inch exactly as the window's back buffer is drawn), then
    // puts the finished file into `bytes`. False with `error` when the
    // picture cannot be made (no memory for it, an encoder that failed).
    virtual bool DrawPicture(const PictureRequest& request,
                             const std::function<void(Surface&)>& draw,
                             std::vector<std::uint8_t>& bytes, std::string& error) = 0;
};

} // namespace orvanex
