#pragma once
// The axis texts from before the first zoom, kept so that a double click,
// the display mode commands and every run can put them back.

#include "model/record.h"

#include <array>

namespace orvanex {

struct ZoomState {
    bool ZoomActive = false;
    // Time, potential, current, as they were before the first zoom.
    RecordAxisTexts ZoomSavedTexts{};
    bool operator==(const ZoomState&) const = default;
};

// Forgets any saved texts (window set-up).
void ResetZoomState(ZoomState& zoom);

// Before a zoom rewrites the axis texts: the first zoom saves the six texts
// of `record`; later zooms keep what the first one saved.
void SaveZoomBase(ZoomState& zoom, const MethodRecord& record);

// Puts the saved texts back into doc.Current, parses the three axes from
// them (an axis whose texts do not parse keeps its values) and clears
// ZoomActive. Without an active zoom nothing changes. Neither redraws,
// stores the method nor compiles the program. Returns whether it restored.
bool RestoreZoom(ZoomState& zoom, Document& doc);

// Forgets the saved texts without putting them back: the current record's
// axis texts were replaced by another record's (a method applied, a file
// opened), and the texts saved for the old one must never land on it.
void DropZoomBase(ZoomState& zoom);

} // namespace orvanex
