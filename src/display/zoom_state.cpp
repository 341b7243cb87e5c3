/*
 * Moves six axis texts between the current record and ZoomState. SaveZoomBase copies them out
 * before a zoom; RestoreZoom writes them back and parses the axes from them. ZoomActive alone
 * decides whether the saved texts count, so RestoreZoom clears just the flag and leaves the texts
 * behind.
 */
#include "display/zoom_state.h"

#include "model/units.h"

namespace orvanex {

void ResetZoomState(ZoomState& zoom) {
    zoom = ZoomState{};
}

void SaveZoomBase(ZoomState& zoom, const MethodRecord& record) {
    // Otherwise a second zoom would save the first zoom's texts, and undoing could no longer reach
    // the unzoomed axes.
    if (zoom.ZoomActive) return;
    zoom.ZoomSavedTexts[0] = {record.TimeMinText.str(), record.TimeMaxText.str()};
    zoom.ZoomSavedTexts[1] = {record.PotentialMinText.str(), record.PotentialMaxText.str()};
    zoom.ZoomSavedTexts[2] = {record.CurrentMinText.str(), record.CurrentMaxText.str()};
    zoom.ZoomActive = true;
}

bool RestoreZoom(ZoomState& zoom, Document& doc) {
    if (!zoom.ZoomActive) return false;
    MethodRecord& r = doc.Current;
    // Binds by position, so the order must match the indices in SaveZoomBase.
    const auto& [time, potential, current] = zoom.ZoomSavedTexts;
    r.TimeMinText.Set(time.Min);
    r.TimeMaxText.Set(time.Max);
    r.PotentialMinText.Set(potential.Min);
    r.PotentialMaxText.Set(potential.Max);
    r.CurrentMinText.Set(current.Min);
    r.CurrentMaxText.Set(current.Max);
    // Each parser leaves its axis alone when the texts do not parse.
    ParseTimeAxis(r.TimeMinText.str(), r.TimeMaxText.str(), doc.TimeAxis);
    ParsePotentialAxis(r.PotentialMinText.str(), r.PotentialMaxText.str(), doc.PotentialAxis);
    ParseCurrentAxis(r.CurrentMinText.str(), r.CurrentMaxText.str(), doc.CurrentAxis);
    zoom.ZoomActive = false;
    return true;
}

void DropZoomBase(ZoomState& zoom) {
    zoom.ZoomActive = false;
    zoom.ZoomSavedTexts = {};
}

} // namespace orvanex
