#include "display/zoom_state.h"

namespace orvanex {

void ResetZoomState(ZoomState& zoom) {
    zoom = ZoomState{};
}

void SaveZoomBase(ZoomState& zoom, const MethodRecord& record) {
    if (zoom.ZoomActive) return;
    zoom.ZoomSavedTexts = AxisTextsOf(record);
    zoom.ZoomActive = true;
}

bool RestoreZoom(ZoomState& zoom, Document& doc) {
    if (!zoom.ZoomActive) return false;
    SetAxisTexts(doc.Current, zoom.ZoomSavedTexts);
    // Each parser leaves its axis alone when the texts do not parse.
    ParseAxes(doc);
    zoom.ZoomActive = false;
    return true;
}

void DropZoomBase(ZoomState& zoom) {
    zoom.ZoomActive = false;
    zoom.ZoomSavedTexts = {};
}

} // namespace orvanex
