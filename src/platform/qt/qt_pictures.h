#pragma once
// Pictures without a window on Qt. A PNG at 96 dots per inch is drawn on a
// back buffer, as the window's client area is, so the two agree pixel for
// pixel; at another resolution on an image of that many device pixels. An
// SVG is drawn by Qt's SVG generator, a PDF recorded and played onto a PDF
// writer of the resolution asked, whose page is the picture's size.
// Needs a QGuiApplication (the offscreen platform will do).

#include "platform/picture_host.h"

namespace orvanex::qt {

class QtPictures final : public PictureHost {
public:
    SystemColours DesktopColours() const override;
    bool DrawPicture(const PictureRequest& request, const std::function<void(Surface&)>& draw,
                     std::vector<std::uint8_t>& bytes, std::string& error) override;
};

} // namespace orvanex::qt
