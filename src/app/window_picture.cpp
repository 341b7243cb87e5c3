#include "app/window_picture.h"

#include "display/graph_view.h"

namespace orvanex {

void PaintWindowPicture(const WindowPicture& picture, Surface& surface) {
    // The window's set-up, resize and paint, on a view of the picture's own.
    GraphViewState view;
    view.System = picture.colours;
    CreateGraphTools(view, picture.doc->Config.Graph);
    LayoutPlotRect(view, picture.size.width, picture.size.height);
    SurfaceBatch batch(surface);
    surface.ClearClip();
    surface.FillRect({0, 0, picture.size.width, picture.size.height},
                     Brush{picture.colours.window});
    PaintGraph(view, *picture.doc, surface, WindowGraphFrame(view.PlotRect));
}

} // namespace orvanex
