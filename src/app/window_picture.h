#pragma once
// The main window's picture of a document, drawn without the window: what
// its client area holds after a paint at that size (the graph in the
// window's frame, the rest in the window colour). The command line's plots
// are drawn by it, with the window's graph code.

#include "model/record.h"
#include "platform/picture_host.h"
#include "platform/surface.h"

namespace orvanex {

struct WindowPicture {
    const Document* doc = nullptr;     // the measurement shown; not null
    PixelSize size = WindowClientSize; // the client area, logical pixels
    SystemColours colours{};           // the desktop's, as the window has them
};

// Draws `picture` on `surface`, from its top left corner.
void PaintWindowPicture(const WindowPicture& picture, Surface& surface);

} // namespace orvanex
